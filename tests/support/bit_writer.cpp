/*
 * Packs bit fields into a byte vector; the code and padding writers here all go through Bits,
 * which alone changes the buffer.
 */
#include "support/bit_writer.h"

namespace velmora::testing {

BitWriter& BitWriter::Bits(uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    // A zero byte is added at each multiple of 8 bits, so back() is valid below and only one bits
    // need storing.
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bitCount_ % 8));
    ++bitCount_;
  }
  return *this;
}

BitWriter& BitWriter::Ue(uint32_t value) {
  // Widened to 64 bits so that adding 1 cannot wrap. Value 3 gives coded 4 (binary 100) and length
  // 2, written as 00100; value 0 gives the single bit 1.
  const uint64_t coded = static_cast<uint64_t>(value) + 1;
  int length = 0;
  while ((coded >> length) > 1) ++length;
  Bits(0, length);
  return Bits(coded, length + 1);
}

BitWriter& BitWriter::Se(int32_t value) {
  // Positive values take the odd numbers and the others the even ones: 1, -1, 2, -2 become 1, 2,
  // 3, 4.
  const uint32_t mapped = value > 0 ? static_cast<uint32_t>(value) * 2 - 1
                                    : static_cast<uint32_t>(-static_cast<int64_t>(value)) * 2;
  return Ue(mapped);
}

BitWriter& BitWriter::Align() {
  while (bitCount_ % 8 != 0) Bits(0, 1);
  return *this;
}

BitWriter& BitWriter::AlignWithOnes() {
  while (bitCount_ % 8 != 0) Bits(1, 1);
  return *this;
}

}  // namespace velmora::testing
