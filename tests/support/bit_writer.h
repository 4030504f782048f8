// BitWriter: builds byte strings bit field by bit field, most significant bit
// first, for hand-made stream headers and pixel-code strings in tests.
#ifndef VELMORA_TESTS_SUPPORT_BIT_WRITER_H
#define VELMORA_TESTS_SUPPORT_BIT_WRITER_H

#include <cstdint>
#include <vector>

namespace velmora::testing {

class BitWriter {
 public:
  // Appends the low `count` bits of value (count 0 to 64).
  BitWriter& Bits(uint64_t value, int count);
  BitWriter& Bit(bool value) { return Bits(value ? 1 : 0, 1); }
  BitWriter& Byte(uint8_t value) { return Bits(value, 8); }
  // Unsigned and signed Exp-Golomb codes (ITU-T H.264, 9.1).
  BitWriter& Ue(uint32_t value);
  BitWriter& Se(int32_t value);
  // Pads with zero bits to the next byte boundary.
  BitWriter& Align();
  // Pads with ones to the next byte boundary.
  BitWriter& AlignWithOnes();

  int BitCount() const { return bitCount_; }
  bool Aligned() const { return bitCount_ % 8 == 0; }
  // The bytes so far; a partial last byte is padded with zeros.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int bitCount_ = 0;
};

}  // namespace velmora::testing

#endif
