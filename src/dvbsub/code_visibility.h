// Which pixel codes of a region show, by the alpha of the CLUT entry each
// code takes, and where a row's shown codes begin and end: rows open and
// close with long runs of one transparent code.
#ifndef VELMORA_DVBSUB_CODE_VISIBILITY_H
#define VELMORA_DVBSUB_CODE_VISIBILITY_H

#include <cstdint>
#include <cstring>

namespace velmora::dvbsub {

class CodeVisibility {
 public:
  // colours holds size entries (a power of two); a code takes the entry of
  // its low bits.
  CodeVisibility(const uint32_t* colours, int size) {
    const int mask = size - 1;
    for (int code = 0; code < 256; ++code) {
      visible_[code] = (colours[code & mask] & 0xFF000000u) != 0;
    }
  }

  bool Visible(uint8_t code) const { return visible_[code]; }

  // The first of count codes that shows (count when none does). Eight equal
  // codes are passed in one step.
  int32_t FirstVisible(const uint8_t* codes, int32_t count) const {
    int32_t i = 0;
    while (i < count && !visible_[codes[i]]) {
      const uint64_t same = 0x0101010101010101ull * codes[i];
      uint64_t word;
      while (i + 8 <= count && (std::memcpy(&word, codes + i, 8), word == same)) i += 8;
      while (i < count && codes[i] == static_cast<uint8_t>(same)) ++i;
    }
    return i;
  }
  // The last code that shows, from the end back to first (which shows).
  int32_t LastVisible(const uint8_t* codes, int32_t first, int32_t count) const {
    int32_t i = count - 1;
    while (!visible_[codes[i]]) {
      const uint64_t same = 0x0101010101010101ull * codes[i];
      uint64_t word;
      while (i - 8 >= first && (std::memcpy(&word, codes + i - 7, 8), word == same)) i -= 8;
      while (codes[i] == static_cast<uint8_t>(same)) --i;
    }
    return i;
  }

 private:
  bool visible_[256];
};

}  // namespace velmora::dvbsub

#endif
