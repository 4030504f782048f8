// The repacketiser on arbitrary bytes cut at arbitrary points (the first
// eight bytes give the cut lengths): every block holds 1 to 42 whole packets
// and each begins with the sync byte.
// libFuzzer -max_len: 16384
#include <cstddef>
#include <cstdint>
#include <vector>

#include "component/repacketiser.h"
#include "ts/ts_parser.h"

namespace {

std::vector<uint8_t> Packets(const uint8_t* data, size_t size, const uint8_t* cuts, size_t cutCount,
                             const velmora::ts::CTsParser& parser) {
  velmora::component::Repacketiser repacketiser;
  repacketiser.Configure(parser.packetStructure(), parser.referenceRtpHeader());
  velmora::component::PacketQueue queue(int64_t{1} << 40);
  size_t at = 0;
  for (size_t c = 0; at < size; ++c) {
    const size_t piece = 1 + cuts[c % cutCount] * 8;
    const size_t length = std::min(piece, size - at);
    repacketiser.Repacketise(data + at, static_cast<int32_t>(length), queue);
    at += length;
  }
  std::vector<uint8_t> out;
  while (velmora::component::OwnedPacketBlock* block = queue.PopFront()) {
    if (block->block.length <= 0 || block->block.length % velmora::component::kTsPacketSize != 0 ||
        block->packetCount() > velmora::component::kPacketsPerBlock) {
      __builtin_trap();
    }
    out.insert(out.end(), block->block.data, block->block.data + block->block.length);
    velmora::component::PacketQueue::FreeBlock(block);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t* cuts = data;  // eight cut lengths, then the stream
  data += 8;
  size -= 8;
  velmora::ts::CTsParser parser;
  parser.Probe(data, static_cast<int32_t>(size));
  if (!parser.framingKnown()) return 0;
  const std::vector<uint8_t> split = Packets(data, size, cuts, 8, parser);
  for (size_t p = 0; p < split.size(); p += velmora::component::kTsPacketSize) {
    if (split[p] != 0x47) __builtin_trap();
  }
  return 0;
}
