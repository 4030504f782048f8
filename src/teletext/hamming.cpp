#include "teletext/hamming.h"

#include <array>
#include <bit>

namespace velmora::teletext {
namespace {

// EN 300 706, 8.2: P1 D1 P2 D2 P3 D3 P4 D4 from bit 1 (least significant);
// each test bit makes its group odd.
constexpr uint8_t Encode84(int data) {
  const int d1 = data & 1, d2 = (data >> 1) & 1, d3 = (data >> 2) & 1, d4 = (data >> 3) & 1;
  const int p1 = 1 ^ d1 ^ d3 ^ d4;
  const int p2 = 1 ^ d1 ^ d2 ^ d4;
  const int p3 = 1 ^ d1 ^ d2 ^ d3;
  const int p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return static_cast<uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 |
                              d4 << 7);
}

// Per byte value: data bits in the low nibble, 0x10 when one bit was mended,
// 0xFF when the byte is beyond repair (no code word within one bit).
constexpr std::array<uint8_t, 256> MakeTable84() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = 0xFF;
  for (int data = 0; data < 16; ++data) {
    const uint8_t word = Encode84(data);
    table[word] = static_cast<uint8_t>(data);
    for (int bit = 0; bit < 8; ++bit) table[word ^ (1 << bit)] = static_cast<uint8_t>(0x10 | data);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kTable84 = MakeTable84();

}  // namespace

int Hamming84(uint8_t byte, Check* check) {
  const uint8_t entry = kTable84[byte];
  if (entry == 0xFF) {
    if (check) *check = Check::kFailed;
    return -1;
  }
  if (check) *check = (entry & 0x10) ? Check::kCorrected : Check::kClean;
  return entry & 0x0F;
}

int32_t Hamming2418(const uint8_t* bytes, Check* check) {
  // Bits 1-24, least significant first: test bits at 1, 2, 4, 8, 16 (each
  // makes the positions with that bit of their number odd) and 24 (all).
  const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                        static_cast<uint32_t>(bytes[2]) << 16;
  int syndrome = 0;
  for (int test = 0; test < 5; ++test) {
    int parity = 0;
    for (int position = 1; position <= 23; ++position) {
      if ((position >> test) & 1) parity ^= static_cast<int>((word >> (position - 1)) & 1);
    }
    if (parity == 0) syndrome |= 1 << test;
  }
  const bool overallOdd = (std::popcount(word) & 1) != 0;
  uint32_t mended = word;
  Check found = Check::kClean;
  if (syndrome != 0 || !overallOdd) {
    if (overallOdd || syndrome > 23) {
      // An even number of errors, or a position outside the word.
      if (check) *check = Check::kFailed;
      return -1;
    }
    if (syndrome != 0) mended ^= 1u << (syndrome - 1);
    found = Check::kCorrected;
  }
  if (check) *check = found;
  // D1 at 3, D2-D4 at 5-7, D5-D11 at 9-15, D12-D18 at 17-23.
  return static_cast<int32_t>(((mended >> 2) & 0x1) | ((mended >> 3) & 0xE) |
                              ((mended >> 4) & 0x7F0) | ((mended >> 5) & 0x3F800));
}

bool OddParity(uint8_t byte) { return (std::popcount(static_cast<unsigned>(byte)) & 1) != 0; }

uint8_t ReverseBits(uint8_t byte) {
  byte = static_cast<uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = static_cast<uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  return static_cast<uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

}  // namespace velmora::teletext
