/*
 * Checks the teletext error-protection decoders against the test writer's encoders: a value is
 * encoded, bits are flipped, and the decoder must give the value back or refuse. One flipped bit
 * has to be mended and reported as kCorrected, two have to give -1. The fixed code word for nibble
 * 0 ties the encoder to the standard, so a matching mistake on both sides cannot pass there.
 */
#include "teletext/hamming.h"

#include <gtest/gtest.h>

#include "support/teletext_writer.h"

namespace velmora::teletext {
namespace {

using testing::Hamming2418Encode;
using testing::Hamming84Encode;

TEST(Hamming84, EveryNibbleSurvivesAnySingleBitErrorAndNoDoubleError) {
  EXPECT_EQ(Hamming84Encode(0), 0x15);  // EN 300 706 Table 30
  for (int nibble = 0; nibble < 16; ++nibble) {
    const uint8_t word = Hamming84Encode(nibble);
    Check check;
    EXPECT_EQ(Hamming84(word, &check), nibble);
    EXPECT_EQ(check, Check::kClean);
    for (int bit = 0; bit < 8; ++bit) {
      EXPECT_EQ(Hamming84(static_cast<uint8_t>(word ^ (1 << bit)), &check), nibble);
      EXPECT_EQ(check, Check::kCorrected);
      for (int other = bit + 1; other < 8; ++other) {
        EXPECT_EQ(Hamming84(static_cast<uint8_t>(word ^ (1 << bit) ^ (1 << other)), &check), -1);
        EXPECT_EQ(check, Check::kFailed);
      }
    }
  }
}

TEST(Hamming2418, DataSurvivesAnySingleBitErrorAndDoubleErrorsAreRefused) {
  for (uint32_t data : {0u, 1u, 0x3FFFFu, 0x2AAAAu, 0x15555u, 0x12345u, 0x0F0F0u}) {
    const auto bytes = Hamming2418Encode(data);
    Check check;
    EXPECT_EQ(Hamming2418(bytes.data(), &check), static_cast<int32_t>(data));
    EXPECT_EQ(check, Check::kClean);
    for (int bit = 0; bit < 24; ++bit) {
      // Each round damages a fresh copy, so errors never pile up; bit 13 is bit 5 of byte 1.
      auto hit = bytes;
      hit[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
      EXPECT_EQ(Hamming2418(hit.data(), &check), static_cast<int32_t>(data)) << "bit " << bit;
      EXPECT_EQ(check, Check::kCorrected);
      for (int other = bit + 1; other < 24; ++other) {
        auto twice = hit;
        twice[other / 8] ^= static_cast<uint8_t>(1 << (other % 8));
        EXPECT_EQ(Hamming2418(twice.data(), &check), -1) << "bits " << bit << ", " << other;
      }
    }
  }
}

TEST(OddParity, OnlyOddBytesPass) {
  EXPECT_TRUE(OddParity(testing::WithOddParity('A')));
  // 'A' is 0x41 with two bits set, so parity adds a third; flipping bit 0 leaves two, an even
  // count.
  EXPECT_FALSE(OddParity(testing::WithOddParity('A') ^ 0x01));
  EXPECT_EQ(ReverseBits(0x27), 0xE4);
  EXPECT_EQ(ReverseBits(0x01), 0x80);
}

}  // namespace
}  // namespace velmora::teletext
