// The word-at-a-time run lengths equal a byte-by-byte count at every start,
// length and position of the first difference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pixel_runs.h"

namespace velmora::testing {
namespace {

size_t NaiveRun(const uint8_t* p, size_t count, size_t size) {
  size_t i = 1;
  while (i < count && std::memcmp(p + i * size, p, size) == 0) ++i;
  return i;
}

// Runs of one value with a single odd unit at each distance, from each start.
TEST(PixelRunsTest, EveryBreakAndAlignmentMatchesANaiveCount) {
  for (const size_t size : {size_t{1}, size_t{4}}) {
    for (size_t start = 0; start < 8; ++start) {
      for (size_t length = 1; length <= 40; ++length) {
        for (size_t odd = 0; odd <= length; ++odd) {
          std::vector<uint8_t> bytes((start + length + 2) * size, 0xA5);
          if (odd < length) bytes[(start + odd) * size + (odd % size)] ^= 0x10;
          const uint8_t* p = bytes.data() + start * size;
          const size_t got = size == 1 ? cli::ByteRun(p, length) : cli::PixelRun(p, length);
          ASSERT_EQ(got, NaiveRun(p, length, size))
              << "unit " << size << " start " << start << " length " << length << " odd " << odd;
        }
      }
    }
  }
}

TEST(PixelRunsTest, RandomRunsMatchANaiveCount) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes;
  for (int run = 0; run < 4000; ++run) {
    const uint8_t value = static_cast<uint8_t>(random() % 3);
    bytes.insert(bytes.end(), random() % 30 + 1, value);
  }
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    const size_t count = bytes.size() - i;
    ASSERT_EQ(cli::ByteRun(bytes.data() + i, count), NaiveRun(bytes.data() + i, count, 1)) << i;
  }
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const size_t count = (bytes.size() - i) / 4;
    ASSERT_EQ(cli::PixelRun(bytes.data() + i, count), NaiveRun(bytes.data() + i, count, 4)) << i;
  }
}

}  // namespace
}  // namespace velmora::testing
