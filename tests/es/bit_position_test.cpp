#include "es/bit_position.h"

#include <gtest/gtest.h>

#include <vector>

#include "es_test_support.h"
#include "support/bit_writer.h"

namespace velmora::es {
namespace {

using testing::Bytes;
using testing::RowName;

TEST(BitPosition, ReadsBitsAndUeCodesInOrder) {
  const Bytes data = {0xA6};  // 1 010 011 0
  BitPosition bits(data.data(), 1);
  EXPECT_EQ(bits.ReadBit(), 1u);
  EXPECT_EQ(bits.ReadUe(), 1u);
  EXPECT_EQ(bits.ReadUe(), 2u);
  EXPECT_EQ(bits.ReadBit(), 0u);
  EXPECT_EQ(bits.ByteIndex(), 1);
  EXPECT_EQ(bits.BitIndex(), 0);
  EXPECT_FALSE(bits.Failed());
}

TEST(BitPosition, UeWithSixLeadingZeros) {
  const Bytes data = {0x03, 0xFF};
  BitPosition bits(data.data(), 2);
  EXPECT_EQ(bits.ReadUe(), 126u);
  EXPECT_EQ(bits.ByteIndex(), 1);
  EXPECT_EQ(bits.BitIndex(), 5);
}

TEST(BitPosition, ReadBitsOfZeroCountDoesNotMove) {
  const Bytes data = {0xFF};
  BitPosition bits(data.data(), 1);
  EXPECT_EQ(bits.ReadBits(0), 0u);
  EXPECT_EQ(bits.ReadBits(-3), 0u);
  EXPECT_EQ(bits.BitOffset(), 0);
}

TEST(BitPosition, ReadBitsTakesFirstBitAsMostSignificant) {
  const Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A};
  BitPosition bits(data.data(), 5);
  EXPECT_EQ(bits.ReadBits(4), 0x1u);
  EXPECT_EQ(bits.ReadBits(32), 0x23456789u);
  EXPECT_EQ(bits.ReadBits(4), 0xAu);
  EXPECT_FALSE(bits.Failed());
}

struct LatmCase {
  const char* description;
  Bytes data;
  uint32_t expected;
  int64_t bitsAfter;
};

class LatmValueTest : public ::testing::TestWithParam<LatmCase> {};

TEST_P(LatmValueTest, ReadsCountThenBytes) {
  const LatmCase& row = GetParam();
  BitPosition bits(row.data.data(), static_cast<int32_t>(row.data.size()));
  EXPECT_EQ(bits.ReadLatmValue(), row.expected);
  EXPECT_EQ(bits.BitOffset(), row.bitsAfter);
}

// The 2-bit count sits in the top bits of the first byte here.
INSTANTIATE_TEST_SUITE_P(
    Rows, LatmValueTest,
    ::testing::ValuesIn(std::vector<LatmCase>{
        {"TwoBytes", {0b01000100, 0b10001101, 0b00000000}, 0x1234, 18},
        {"OneByte", {0b00101010, 0b11000000}, 0xAB, 10},
        {"FourBytes", {0b11111111, 0xFF, 0xFF, 0xFF, 0b11000000}, 0xFFFFFFFF, 34},
        {"CutShortReadsZeros", {0b01000100}, 0x1000, 8},
    }),
    RowName<LatmCase>);

TEST(BitPosition, ReadPastEndYieldsZerosStaysAtEndAndFails) {
  const Bytes data = {0xFF};
  BitPosition bits(data.data(), 1);
  EXPECT_EQ(bits.ReadBits(4), 0xFu);
  EXPECT_FALSE(bits.Failed());
  EXPECT_EQ(bits.ReadBits(8), 0xF0u);  // four real bits, four missing
  EXPECT_TRUE(bits.Failed());
  EXPECT_EQ(bits.ByteIndex(), 1);
  EXPECT_EQ(bits.BitIndex(), 0);
  EXPECT_EQ(bits.ReadBit(), 0u);
  EXPECT_EQ(bits.ReadUe(), 0u);
  EXPECT_EQ(bits.ByteIndex(), 1);
  EXPECT_TRUE(bits.Failed());
}

TEST(BitPosition, EmptySpanReadsZeroAndFails) {
  BitPosition bits(nullptr, 0);
  EXPECT_EQ(bits.ReadBits(32), 0u);
  EXPECT_EQ(bits.ReadLatmValue(), 0u);
  EXPECT_TRUE(bits.Failed());
}

TEST(BitPosition, StartOutsideSpanFails) {
  const Bytes data = {0xFF, 0xFF};
  BitPosition bits(data.data(), 2, 3);
  EXPECT_TRUE(bits.Failed());
  EXPECT_EQ(bits.ReadBit(), 0u);
  BitPosition negative(data.data(), 2, -1);
  EXPECT_TRUE(negative.Failed());
}

TEST(BitPosition, SkipBeyondEndFailsAtEnd) {
  const Bytes data = {0xFF, 0xFF};
  BitPosition bits(data.data(), 2);
  bits.SkipBits(15);
  EXPECT_FALSE(bits.Failed());
  EXPECT_EQ(bits.ReadBit(), 1u);
  bits.SkipBits(1);
  EXPECT_TRUE(bits.Failed());
  EXPECT_EQ(bits.ByteIndex(), 2);
  BitPosition huge(data.data(), 2);
  huge.SkipBits(UINT64_MAX);
  EXPECT_TRUE(huge.Failed());
}

struct UeCase {
  const char* description;
  int leadingZeros;
  bool stopBit;
  uint32_t expected;
  bool failed;
};

class LongUeTest : public ::testing::TestWithParam<UeCase> {};

// Codes are followed by enough one bits to fill any suffix.
TEST_P(LongUeTest, StaysBounded) {
  const UeCase& row = GetParam();
  velmora::testing::BitWriter writer;
  writer.Bits(0, row.leadingZeros);
  if (row.stopBit) writer.Bits(1, 1);
  writer.Bits(~0ull, 40).Align();
  const Bytes& data = writer.bytes();
  BitPosition bits(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(bits.ReadUe(), row.expected);
  EXPECT_EQ(bits.Failed(), row.failed);
  if (row.failed) {
    EXPECT_EQ(bits.ByteIndex(), static_cast<int32_t>(data.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LongUeTest,
                         ::testing::ValuesIn(std::vector<UeCase>{
                             {"ThirtyOneZerosLargestValue", 31, true, 0xFFFFFFFEu, false},
                             {"ThirtyTwoZerosFails", 32, true, 0, true},
                             {"FortyZerosFails", 40, false, 0, true},
                         }),
                         RowName<UeCase>);

TEST(BitPosition, UeRunningIntoEndFails) {
  const Bytes data = {0x00, 0x00};
  BitPosition bits(data.data(), 2);
  EXPECT_EQ(bits.ReadUe(), 0u);
  EXPECT_TRUE(bits.Failed());
  EXPECT_EQ(bits.ByteIndex(), 2);
}

}  // namespace
}  // namespace velmora::es
