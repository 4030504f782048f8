// Lengths of runs of equal bytes or equal 32-bit pixels, found eight bytes
// at a time: subtitle rows are long runs of one colour.
#ifndef VELMORA_TOOLS_PIXEL_RUNS_H
#define VELMORA_TOOLS_PIXEL_RUNS_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora::cli {

namespace detail {

// Bytes before the first non-zero byte of a word loaded from memory.
inline size_t ZeroBytesFirst(uint64_t difference) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(difference)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(difference)) / 8;
  }
}

}  // namespace detail

// How many of the count bytes at p equal p[0] before the first that does not
// (count when all do); count is at least 1.
inline size_t ByteRun(const uint8_t* p, size_t count) {
  const uint64_t pattern = p[0] * 0x0101010101010101ull;
  size_t i = 1;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (const uint64_t difference = word ^ pattern) return i + detail::ZeroBytesFirst(difference);
  }
  while (i < count && p[i] == p[0]) ++i;
  return i;
}

// The same for 4-byte pixels: how many of the count pixels at p equal the
// first.
inline size_t PixelRun(const uint8_t* p, size_t count) {
  uint32_t first;
  std::memcpy(&first, p, 4);
  const uint64_t pattern = (uint64_t{first} << 32) | first;
  size_t i = 1;
  for (; i + 2 <= count; i += 2) {
    uint64_t word;
    std::memcpy(&word, p + i * 4, 8);
    if (const uint64_t difference = word ^ pattern) {
      return i + detail::ZeroBytesFirst(difference) / 4;
    }
  }
  if (i < count && std::memcmp(p + i * 4, p, 4) == 0) ++i;
  return i;
}

}  // namespace velmora::cli

#endif
