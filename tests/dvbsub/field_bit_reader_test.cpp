#include "dvbsub/field_bit_reader.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora::dvbsub
