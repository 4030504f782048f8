// A plain pixel-data decoder (ETSI EN 300 743, 7.2.5.1 to 7.2.5.2) to hold
// the library's fast one to: one bit at a time, one pixel at a time, every
// read and every store checked. Written from the code tables of the
// standard with the library's rules for damaged data: a string stops at the
// line's limit (the rest of its bits are read as data types), a line shows
// only once its end-of-line code is met, a map table only when it is whole,
// a code cut by the end of the data draws nothing, and an unknown data type
// ends the field.
#ifndef VELMORA_TESTS_SUPPORT_PIXEL_DATA_REFERENCE_H
#define VELMORA_TESTS_SUPPORT_PIXEL_DATA_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvbsub/pixel_data.h"
#include "dvbsub/pixel_map.h"

namespace velmora::testing {

class ReferenceBits {
 public:
  ReferenceBits(const uint8_t* data, size_t length) : data_(data), bits_(length * 8) {}
  uint32_t Read(int count) {
    if (position_ + static_cast<size_t>(count) > bits_) {
      position_ = bits_;
      failed_ = true;
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++position_) {
      value = (value << 1) | ((data_[position_ / 8] >> (7 - position_ % 8)) & 1u);
    }
    return value;
  }
  bool AtEnd() const { return position_ >= bits_; }
  bool Failed() const { return failed_; }
  size_t Position() const { return position_; }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t position_ = 0;
  bool failed_ = false;
};

// One code: count pixels of code, or the end of the string (false, also
// when the data ends inside the code).
inline bool ReferenceCode(ReferenceBits& bits, int width, uint32_t& code, int64_t& count) {
  code = bits.Read(width);
  count = 1;
  if (bits.Failed()) return false;
  if (code != 0) return true;
  if (width == 2) {
    if (bits.Read(1) == 1) {
      count = bits.Read(3) + 3;
      code = bits.Read(2);
    } else if (bits.Read(1) == 1) {
      count = 1;
    } else {
      const uint32_t switch3 = bits.Read(2);
      if (switch3 == 0) return false;
      if (switch3 == 1) {
        count = 2;
      } else if (switch3 == 2) {
        count = bits.Read(4) + 12;
        code = bits.Read(2);
      } else {
        count = bits.Read(8) + 29;
        code = bits.Read(2);
      }
    }
  } else if (width == 4) {
    if (bits.Read(1) == 0) {
      count = bits.Read(3);
      if (count == 0) return false;
      count += 2;
    } else if (bits.Read(1) == 0) {
      count = bits.Read(2) + 4;
      code = bits.Read(4);
    } else {
      const uint32_t switch3 = bits.Read(2);
      if (switch3 < 2) {
        count = switch3 + 1;
      } else if (switch3 == 2) {
        count = bits.Read(4) + 9;
        code = bits.Read(4);
      } else {
        count = bits.Read(8) + 25;
        code = bits.Read(4);
      }
    }
  } else {
    if (bits.Read(1) == 0) {
      count = bits.Read(7);
      if (count == 0) return false;
    } else {
      count = bits.Read(7);
      code = bits.Read(8);
    }
  }
  return !bits.Failed();
}

inline uint8_t ReferenceRegionCode(int width, uint32_t code, uint16_t tableSize,
                                   const dvbsub::MapTables& maps) {
  const auto c = static_cast<uint8_t>(code);
  if (width == 2) return dvbsub::ClutIndexFor2Bit(c, tableSize, maps);
  if (width == 4) return dvbsub::ClutIndexFor4Bit(c, tableSize, maps);
  return dvbsub::ClutIndexFor8Bit(c, tableSize);
}

// The same contract as dvbsub::DecodePixelBlock; the target's line buffer
// is not used.
inline void ReferenceDecodePixelBlock(const uint8_t* data, size_t length, uint16_t tableSize,
                                      dvbsub::MapTables& maps, int firstLine,
                                      const dvbsub::PixelBlockTarget& target) {
  if (target.region == nullptr) return;
  ReferenceBits bits(data, length);
  const int64_t limit = target.lineLimit;
  std::vector<uint8_t> line(static_cast<size_t>(std::max<int64_t>(limit, 0)));
  int64_t x = 0;
  int64_t lineNumber = firstLine;
  auto loadMap = [&bits](int entryBits, uint8_t* map, int entries) {
    uint8_t loaded[16] = {};
    for (int i = 0; i < entries; ++i) loaded[i] = static_cast<uint8_t>(bits.Read(entryBits));
    if (!bits.Failed()) std::copy(loaded, loaded + entries, map);
  };
  while (!bits.AtEnd()) {
    const uint32_t type = bits.Read(8);
    if (bits.Failed()) return;
    if (type == 0x10 || type == 0x11 || type == 0x12) {
      const int width = type == 0x10 ? 2 : type == 0x11 ? 4 : 8;
      uint32_t code = 0;
      int64_t count = 0;
      while (x < limit && ReferenceCode(bits, width, code, count)) {
        const uint8_t value = ReferenceRegionCode(width, code, tableSize, maps);
        for (int64_t i = 0; i < count; ++i, ++x) {
          if (x < limit) line[static_cast<size_t>(x)] = value;
        }
      }
      // A string ends on a byte boundary: 2-bit strings with up to three
      // 2-bit fillers, 4-bit strings with one 4-bit filler.
      if (width == 2) {
        while (!bits.AtEnd() && bits.Position() % 8 != 0) bits.Read(2);
      } else if (width == 4 && !bits.AtEnd() && bits.Position() % 8 != 0) {
        bits.Read(4);
      }
    } else if (type == 0x20) {
      loadMap(4, maps.map2To4.data(), 4);
    } else if (type == 0x21) {
      loadMap(8, maps.map2To8.data(), 4);
    } else if (type == 0x22) {
      loadMap(8, maps.map4To8.data(), 16);
    } else if (type == 0xF0) {
      const int64_t count = std::min({x, limit, target.maxPixels});
      if (lineNumber < target.maxLines && count > 0) {
        for (int64_t i = 0; i < count; ++i) {
          target.region[(target.row + lineNumber) * target.regionWidth + target.column + i] =
              line[static_cast<size_t>(i)];
        }
      }
      x = 0;
      lineNumber += 2;
    } else if (type != 0x00) {
      return;
    }
  }
}

}  // namespace velmora::testing

#endif
