// PacketBlock: one run of received bytes handed from the receive thread to
// the thread that reads them.
#ifndef VELMORA_NET_PACKET_BLOCK_H
#define VELMORA_NET_PACKET_BLOCK_H

#include <cstdint>

namespace velmora::net {

struct PacketBlock {
  uint8_t* data = nullptr;
  int32_t length = 0;  // valid bytes from data
  int32_t slot = 0;    // receive block: index of its receive buffer; 0 in packet blocks
  int32_t offset = 0;  // first payload byte (the response header length in an HTTP block)
  // A block of UDP datagrams: where each ends (offsets from data, ascending),
  // so that each is read alone; none in a block of a byte stream.
  const int32_t* datagramEnds = nullptr;
  int32_t datagramCount = 0;
};

// Datagrams one receive block records at most; a block that holds this many
// is handed on early.
inline constexpr int32_t kMaxDatagramsPerBlock = 512;

}  // namespace velmora::net

#endif
