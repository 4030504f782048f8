// BitPosition: reads big-endian bit fields, most significant bit first, from
// a byte span (ITU-T H.264, 7.2; Exp-Golomb codes of 9.1; LatmGetValue() of
// ISO/IEC 14496-3, 1.7.3).
//
// The reader never touches memory outside [buffer, buffer + length). A read
// that runs past the end yields zero for every missing bit, leaves the
// position at the end and sets a failed mark that stays set, so a caller can
// read a group of fields and check once.
#ifndef VELMORA_ES_BIT_POSITION_H
#define VELMORA_ES_BIT_POSITION_H

#include <cstdint>

namespace velmora::es {

class BitPosition {
 public:
  BitPosition(const uint8_t* buffer, int32_t length)
      : buffer_(buffer), length_(length > 0 ? length : 0) {}
  // Starts at byteIndex, bit 0 (a start outside the span fails at once).
  BitPosition(const uint8_t* buffer, int32_t length, int32_t byteIndex)
      : BitPosition(buffer, length) {
    if (byteIndex < 0 || byteIndex > length_) {
      MarkFailed();
    } else {
      byteIndex_ = byteIndex;
    }
  }

  // The next bit, 0 or 1.
  uint32_t ReadBit() {
    if (byteIndex_ >= length_) {
      failed_ = true;
      return 0;
    }
    const uint32_t bit = (buffer_[byteIndex_] >> (7 - bitIndex_)) & 1u;
    if (++bitIndex_ == 8) {
      bitIndex_ = 0;
      ++byteIndex_;
    }
    return bit;
  }

  // The next count bits (1 to 32), first bit most significant. A count of 0
  // or less answers 0 without moving; above 32 only the last 32 are kept.
  uint32_t ReadBits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | ReadBit();
    return value;
  }

  // Passes over count bits without reading them one by one.
  void SkipBits(uint64_t count);

  // ue(v). A code with 32 or more leading zeros cannot be represented in 32
  // bits: the reader fails, moves to its end and answers 0.
  uint32_t ReadUe();

  // LatmGetValue(): a 2-bit byte count c, then c + 1 bytes, most significant
  // first.
  uint32_t ReadLatmValue();

  bool Failed() const { return failed_; }
  int32_t ByteIndex() const { return byteIndex_; }
  uint8_t BitIndex() const { return bitIndex_; }
  int32_t Length() const { return length_; }
  // Bits consumed since the start of the span.
  int64_t BitOffset() const { return static_cast<int64_t>(byteIndex_) * 8 + bitIndex_; }
  // Bits left before the end of the span.
  int64_t BitsLeft() const { return static_cast<int64_t>(length_) * 8 - BitOffset(); }

 private:
  void MarkFailed() {
    failed_ = true;
    byteIndex_ = length_;
    bitIndex_ = 0;
  }

  const uint8_t* buffer_;
  int32_t length_;
  int32_t byteIndex_ = 0;
  uint8_t bitIndex_ = 0;  // 0 is the most significant bit
  bool failed_ = false;
};

}  // namespace velmora::es

#endif
