// Removes the chunked transfer coding (RFC 9112 7.1) from a byte stream cut
// into blocks at arbitrary points. The state carries across blocks; a size
// line, a chunk, or its closing CR LF may be split anywhere.
#ifndef VELMORA_NET_CHUNKED_DECODER_H
#define VELMORA_NET_CHUNKED_DECODER_H

#include <cstdint>

#include "net/packet_block.h"

namespace velmora::net {

enum DechunkResult : int32_t {
  DechunkRewritten = 0,   // the block now holds the data gathered from it, from index 0
  DechunkInPlace = 1,     // the block's payload is chunk data as it stands (offset, length moved)
  DechunkEnded = -1,      // the last chunk: the block holds the data before it
  DechunkMalformed = -2,  // a bad size line: the block holds the data before it
};

class ChunkedDecoder {
 public:
  static constexpr int32_t kSizeTextCapacity = 33;  // 32 characters and the CR

  // scratch must hold as many bytes as the longest payload passed.
  explicit ChunkedDecoder(uint8_t* scratch) : scratch_(scratch) {}

  int32_t DechunkBlock(PacketBlock& block);
  void Reset();

 private:
  // Reads the size line collected so far; false when it holds no hex number
  // or one that overflows 32 bits.
  bool ReadSize(uint32_t& size) const;

  uint8_t* scratch_;
  int64_t chunkRemaining_ = 0;  // data bytes still to come plus the closing CR LF
  int32_t skipCount_ = 0;       // framing bytes at the start of the next block
  char sizeText_[kSizeTextCapacity] = {};
  int32_t sizeTextLength_ = 0;
};

}  // namespace velmora::net

#endif
