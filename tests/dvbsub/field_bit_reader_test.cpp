#include "dvbsub/field_bit_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmora::dvbsub {
namespace {

TEST(FieldBitReaderTest, ReadsMostSignificantBitFirstAndFailsAtTheEnd) {
  const uint8_t data[] = {0b1011'0010, 0xFF};
  FieldBitReader reader(data, 1);  // the second byte is outside the field
  EXPECT_EQ(reader.Read(3), 0b101u);
  EXPECT_EQ(reader.BitPosition(), 3);
  EXPECT_EQ(reader.Read(4), 0b1001u);
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(reader.Read(2), 0u);  // one bit left: nothing read
  EXPECT_TRUE(reader.Failed());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Read(0), 0u);
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.BytePosition(), 1u);
}

TEST(FieldBitReaderTest, EmptyFieldReadsZero) {
  FieldBitReader reader(nullptr, 0);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Read(8), 0u);
  EXPECT_TRUE(reader.Failed());
}

// Every width from every bit position, up to the last bit of an exact-size
// buffer (a read past it would show under AddressSanitizer), against the
// fields read one bit at a time.
TEST(FieldBitReaderTest, EveryWidthAtEveryOffsetMatchesBitByBit) {
  std::vector<uint8_t> data(9);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x9D * (i + 1) ^ 0x5A);
  auto bit = [&](size_t n) { return (data[n / 8] >> (7 - n % 8)) & 1u; };
  const size_t bits = data.size() * 8;
  for (size_t start = 0; start < bits; ++start) {
    for (int count = 0; count <= 32; ++count) {
      std::vector<uint8_t> exact(data);  // a fresh exact-size copy per read
      FieldBitReader reader(exact.data(), exact.size());
      if (start > 0) {
        for (size_t skipped = 0; skipped < start; skipped += 8) {
          reader.Read(static_cast<int>(std::min<size_t>(8, start - skipped)));
        }
      }
      const uint32_t value = reader.Read(count);
      if (start + count > bits) {
        EXPECT_EQ(value, 0u);
        EXPECT_TRUE(reader.Failed());
        continue;
      }
      uint32_t expected = 0;
      for (int i = 0; i < count; ++i) expected = (expected << 1) | bit(start + i);
      ASSERT_EQ(value, expected) << "start " << start << ", count " << count;
      EXPECT_FALSE(reader.Failed());
      EXPECT_EQ(reader.BytePosition(), (start + count) / 8);
    }
  }
}

}  // namespace
}  // namespace velmora::dvbsub
