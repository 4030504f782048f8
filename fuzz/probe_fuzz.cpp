// Arbitrary bytes through a fresh CTsParser, cut into buffers at points taken
// from the input's first bytes, then the caller-mode PES walk over every
// 188-byte window.
// libFuzzer -max_len: 12288  (a few PSI and PES packets of a real stream)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ts/ts_parser.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;  // resource cap
constexpr int kMaxSplits = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const int splits = data[0] % (kMaxSplits + 1);
  size_t at = 1;
  std::vector<size_t> lengths;
  for (int k = 0; k < splits && at + 2 <= size; ++k, at += 2) {
    lengths.push_back(static_cast<size_t>(data[at]) << 8 | data[at + 1]);
  }
  const uint8_t* stream = data + at;
  const size_t streamSize = size - at;

  velmora::ts::CTsParser parser;
  size_t position = 0;
  for (size_t length : lengths) {
    if (position >= streamSize) break;
    const size_t n = length < streamSize - position ? length : streamSize - position;
    // Each piece in a buffer of its own, so a read past it shows.
    std::vector<uint8_t> piece(stream + position, stream + position + n);
    parser.Probe(piece.data(), static_cast<int32_t>(piece.size()));
    position += n;
  }
  if (position < streamSize) {
    std::vector<uint8_t> rest(stream + position, stream + streamSize);
    parser.Probe(rest.data(), static_cast<int32_t>(rest.size()));
  }

  for (size_t p = 0; p + 188 <= streamSize; p += 188) {
    std::vector<uint8_t> packet(stream + p, stream + p + 188);
    velmora::ts::PesHeaderInfo info{};
    parser.ParsePes(packet.data(), 0, info);
    if (info.esOffset < 0 || info.esOffset > 188) __builtin_trap();
  }
  return 0;
}
