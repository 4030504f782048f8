#include "es/bit_position.h"

namespace velmora::es {

void BitPosition::SkipBits(uint64_t count) {
  if (count > static_cast<uint64_t>(BitsLeft())) {
    MarkFailed();
    return;
  }
  const int64_t target = BitOffset() + static_cast<int64_t>(count);
  byteIndex_ = static_cast<int32_t>(target / 8);
  bitIndex_ = static_cast<uint8_t>(target % 8);
}

uint32_t BitPosition::ReadUe() {
  int leadingZeros = 0;
  while (ReadBit() == 0) {
    // Past the end every bit reads 0; stop there instead of counting on.
    if (failed_) return 0;
    if (++leadingZeros == 32) {
      MarkFailed();
      return 0;
    }
  }
  if (leadingZeros == 0) return 0;
  // 2^n - 1 + v stays within 32 bits for n up to 31.
  const uint32_t base = (1u << leadingZeros) - 1u;
  return base + ReadBits(leadingZeros);
}

uint32_t BitPosition::ReadLatmValue() {
  const uint32_t bytesForValue = ReadBits(2);
  uint32_t value = 0;
  for (uint32_t i = 0; i <= bytesForValue; ++i) value = (value << 8) | ReadBits(8);
  return value;
}

}  // namespace velmora::es
