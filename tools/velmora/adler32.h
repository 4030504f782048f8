// The Adler-32 checksum of RFC 1950 (the zlib stream's trailer), the same
// value as zlib's adler32(1, data, size), about four times as fast as
// zlib 1.2's: the sums are kept in 16 lanes, one per byte of a 16-byte
// chunk, which compilers turn into vector adds. Each image's PNG data is
// checksummed once, and that was a tenth of a worker's instructions.
#ifndef VELMORA_TOOLS_ADLER32_H
#define VELMORA_TOOLS_ADLER32_H

#include <cstddef>
#include <cstdint>

namespace velmora::cli {

inline uint32_t Adler32(const uint8_t* data, size_t size) {
  constexpr uint32_t kBase = 65521;
  // zlib's NMAX: the most bytes whose sums fit in 32 bits between
  // reductions, here in whole chunks.
  constexpr size_t kChunks = 5552 / 16;
  uint32_t a = 1, b = 0;
  while (size >= 16) {
    const size_t chunks = size / 16 < kChunks ? size / 16 : kChunks;
    size -= chunks * 16;
    // Lane j: sum[j] adds byte j of every chunk, weighted[j] adds each
    // chunk's sum[j] once more for every chunk after it (a prefix sum).
    uint32_t sum[16] = {};
    uint32_t weighted[16] = {};
    for (size_t k = 0; k < chunks; ++k, data += 16) {
      // Kept a loop (not unrolled first) so that it becomes vector adds.
#pragma GCC unroll 1
      for (int j = 0; j < 16; ++j) {
        sum[j] += data[j];
        weighted[j] += sum[j];
      }
    }
    // Byte j of chunk k counts 16 * (chunks - k) - j times in b.
    uint64_t sums = 0, weights = 0, offsets = 0;
    for (int j = 0; j < 16; ++j) {
      sums += sum[j];
      weights += weighted[j];
      offsets += static_cast<uint64_t>(j) * sum[j];
    }
    const uint64_t nextB = b + uint64_t{chunks} * 16 * a + 16 * weights - offsets;
    a = static_cast<uint32_t>((a + sums) % kBase);
    b = static_cast<uint32_t>(nextB % kBase);
  }
  for (; size > 0; --size) {
    a += *data++;
    b += a;
  }
  return ((b % kBase) << 16) | (a % kBase);
}

}  // namespace velmora::cli

#endif
