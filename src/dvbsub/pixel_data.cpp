#include "dvbsub/pixel_data.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dvbsub/field_bit_reader.h"
#include "dvbsub/pixel_codes.h"

namespace velmora::dvbsub {
namespace {

using pixel_codes::Codes;
using pixel_codes::kCode2;
using pixel_codes::kCode4;
using pixel_codes::LeadingSingles;
using pixel_codes::ShortCode;
using pixel_codes::StoreEight4;

constexpr uint8_t k2BitString = 0x10;
constexpr uint8_t k4BitString = 0x11;
constexpr uint8_t k8BitString = 0x12;
constexpr uint8_t k2To4Map = 0x20;
constexpr uint8_t k2To8Map = 0x21;
constexpr uint8_t k4To8Map = 0x22;
constexpr uint8_t kEndOfLine = 0xF0;
constexpr uint8_t kNoOp = 0x00;

// Bytes of the line buffer past the line's limit (the caller's promise):
// every code starts left of the limit, so a code may store this many bytes
// from its position without a check of its own.
constexpr int64_t kSlack = 256;
// Runs up to this length are stored as this many bytes, one fixed-size store
// instead of a call; the bytes past the run are written again by the codes
// after it, or lie past the line's end, which Finish never copies.
constexpr int64_t kShortRun = 32;

// The line being decoded: x counts every pixel coded, the buffer keeps those
// left of width (the line's limit) and codes start only left of it.
struct Line {
  uint8_t* buffer;
  int64_t width;
  int64_t x;
};

// Sixteen pixels of one code (eight copies of it in pattern) from at.
inline void Store16(uint8_t* at, uint64_t pattern) {
  std::memcpy(at, &pattern, 8);
  std::memcpy(at + 8, &pattern, 8);
}

// A run of count pixels of code (of the string's width) from x, which is
// left of width; returns the next x.
inline int64_t Run(uint8_t* buffer, int64_t x, int64_t width, const Codes& codes, uint32_t code,
                   int64_t count) {
  if (count <= kShortRun) {
    Store16(buffer + x, codes.fill[code]);
    Store16(buffer + x + 16, codes.fill[code]);
  } else {
    // What passes the limit is never copied.
    std::memset(buffer + x, codes.one[code], static_cast<size_t>(std::min(count, width - x)));
  }
  return x + count;
}

inline void Run(Line& line, const Codes& codes, uint32_t code, int64_t count) {
  line.x = Run(line.buffer, line.x, line.width, codes, code, count);
}

// One 2-bit/pixel_code_string code, every field checked; false at its end or
// when data runs out. The three decoders below take the last codes of a
// field, where the longest code might not be at hand.
bool Decode2BitCodeChecked(FieldBitReader& reader, Line& line, const Codes& codes) {
  const uint8_t code = static_cast<uint8_t>(reader.Read(2));
  if (reader.Failed()) return false;
  if (code != 0) {
    Run(line, codes, code, 1);
    return true;
  }
  if (reader.Read(1) == 1) {  // switch_1: run_length_3-10 3, 2-bit_pixel-code 2
    const int64_t run = reader.Read(3) + 3;
    const uint8_t colour = static_cast<uint8_t>(reader.Read(2));
    if (reader.Failed()) return false;
    Run(line, codes, colour, run);
    return true;
  }
  if (reader.Read(1) == 1) {  // switch_2: one pixel of colour 0
    if (reader.Failed()) return false;
    Run(line, codes, 0, 1);
    return true;
  }
  const uint32_t switch3 = reader.Read(2);
  if (reader.Failed() || switch3 == 0) return false;  // end of string
  if (switch3 == 1) {
    Run(line, codes, 0, 2);
    return true;
  }
  const int64_t run = switch3 == 2 ? reader.Read(4) + 12 : reader.Read(8) + 29;
  const uint8_t colour = static_cast<uint8_t>(reader.Read(2));
  if (reader.Failed()) return false;
  Run(line, codes, colour, run);
  return true;
}

bool Decode4BitCodeChecked(FieldBitReader& reader, Line& line, const Codes& codes) {
  const uint8_t code = static_cast<uint8_t>(reader.Read(4));
  if (reader.Failed()) return false;
  if (code != 0) {
    Run(line, codes, code, 1);
    return true;
  }
  if (reader.Read(1) == 0) {  // switch_1 0: run_length_3-9 3 of colour 0, or end
    const uint32_t run = reader.Read(3);
    if (reader.Failed() || run == 0) return false;
    Run(line, codes, 0, run + 2);
    return true;
  }
  if (reader.Read(1) == 0) {  // switch_2 0: run_length_4-7 2, 4-bit_pixel-code 4
    const int64_t run = reader.Read(2) + 4;
    const uint8_t colour = static_cast<uint8_t>(reader.Read(4));
    if (reader.Failed()) return false;
    Run(line, codes, colour, run);
    return true;
  }
  const uint32_t switch3 = reader.Read(2);
  if (reader.Failed()) return false;
  if (switch3 < 2) {
    Run(line, codes, 0, switch3 + 1);
    return true;
  }
  const int64_t run = switch3 == 2 ? reader.Read(4) + 9 : reader.Read(8) + 25;
  const uint8_t colour = static_cast<uint8_t>(reader.Read(4));
  if (reader.Failed()) return false;
  Run(line, codes, colour, run);
  return true;
}

bool Decode8BitCodeChecked(FieldBitReader& reader, Line& line, const Codes& codes) {
  const uint8_t code = static_cast<uint8_t>(reader.Read(8));
  if (reader.Failed()) return false;
  if (code != 0) {
    Run(line, codes, code, 1);
    return true;
  }
  if (reader.Read(1) == 0) {  // switch_1 0: run_length_1-127 7 of colour 0, or end
    const uint32_t run = reader.Read(7);
    if (reader.Failed() || run == 0) return false;
    Run(line, codes, 0, run);
    return true;
  }
  const int64_t run = reader.Read(7);  // run_length_3-127 7, 8-bit_pixel-code 8
  const uint8_t colour = static_cast<uint8_t>(reader.Read(8));
  if (reader.Failed()) return false;
  Run(line, codes, colour, run);
  return true;
}

// One code string. While a whole load fits in the field, each step sees the
// next kStepBits bits or more (a load leaves at least 56): step(bits, x)
// decodes from the highest of them and returns the bits it took, negated at
// the end of the string. The reader and the position stay locals there (the
// pixel stores, bytes that may alias anything, would otherwise make the
// compiler reload them after each store). The last codes of the field are
// taken one by one with every field checked.
template <int kStepBits, typename Step, typename CheckedCode>
void DecodeString(FieldBitReader& reader, Line& line, Step step, CheckedCode checked) {
  FieldBitReader fast = reader;
  int64_t x = line.x;
  const int64_t width = line.width;
  while (x < width && fast.WordFits()) {
    if (fast.CachedBits() < kStepBits) fast.LoadWord();
    const int taken = step(fast.Cache(), x);
    if (taken < 0) {
      fast.Skip(-taken);
      line.x = x;
      reader = fast;
      return;
    }
    fast.Skip(taken);
  }
  line.x = x;
  reader = fast;
  while (line.x < width && checked(reader, line)) {
  }
}

// Each step takes the leading single pixels (the commonest codes in text:
// outlines, anti-aliased edges) at once, as many as one look at the bits
// holds, and the code that follows them from the same look. Every code
// starts left of the line's limit; the singles are stored in whole groups,
// whose bytes past the last one taken are written again by what follows.
void Decode2BitString(FieldBitReader& reader, Line& line, const Codes& codes) {
  uint8_t* const buffer = line.buffer;
  const int64_t width = line.width;
  // At most 30 bits: seven singles and a 16-bit code.
  auto step = [buffer, width, &codes](uint64_t bits, int64_t& x) -> int {
    const auto v = static_cast<uint32_t>(bits >> 32);
    std::memcpy(buffer + x, codes.quads[v >> 24], 4);
    std::memcpy(buffer + x + 4, codes.quads[(v >> 16) & 0xFF], 4);
    const int64_t singles = LeadingSingles<2, 8>(v >> 16);
    const int64_t room = width - x;
    if (singles >= room) {
      x = width;
      return static_cast<int>(2 * room);
    }
    x += singles;
    if (singles == 8) return 16;
    // The code after the singles, from its 00.
    const uint32_t code = v << (2 * singles);
    const int before = static_cast<int>(2 * singles);
    const ShortCode e = kCode2.entries[(code >> 22) & 0xFF];
    if (e.count != 0) {
      Store16(buffer + x, codes.fill[e.colour]);  // runs of up to 10
      x += e.count;
      return before + e.bits;
    }
    if (e.bits == 0) return -(before + 6);
    // 00 00 10 run_length_12-27 4 code 2, or 00 00 11 run_length_29-284 8 code 2.
    if (((code >> 26) & 3) == 2) {
      x = Run(buffer, x, width, codes, (code >> 20) & 3, ((code >> 22) & 15) + 12);
      return before + 12;
    }
    x = Run(buffer, x, width, codes, (code >> 16) & 3, ((code >> 18) & 0xFF) + 29);
    return before + 16;
  };
  DecodeString<30>(reader, line, step, [&codes](FieldBitReader& r, Line& l) {
    return Decode2BitCodeChecked(r, l, codes);
  });
}

// kIdentity: the codes are the region's (a 16-entry region).
template <bool kIdentity>
void Decode4BitString(FieldBitReader& reader, Line& line, const Codes& codes) {
  uint8_t* const buffer = line.buffer;
  const int64_t width = line.width;
  const uint8_t(*const pairs)[2] = codes.pairs;
  // At most 52 bits: eight singles, or seven and a 20-bit code.
  auto step = [buffer, width, pairs, &codes](uint64_t bits, int64_t& x) -> int {
    const auto eight = static_cast<uint32_t>(bits >> 32);
    StoreEight4<kIdentity>(buffer + x, eight, pairs);
    const int64_t singles = LeadingSingles<4, 8>(eight);
    const int64_t room = width - x;
    if (singles >= room) {
      x = width;
      return static_cast<int>(4 * room);
    }
    x += singles;
    if (singles == 8) return 32;
    // The code after the singles, from its 0000.
    const uint64_t code = bits << (4 * singles);
    const int before = static_cast<int>(4 * singles);
    const ShortCode e = kCode4.entries[(code >> 52) & 0xFF];
    if (e.count != 0) {
      Store16(buffer + x, codes.fill[e.colour]);  // runs of up to 9
      x += e.count;
      return before + e.bits;
    }
    if (e.bits == 0) return -(before + 8);
    // 0000 1110 run_length_9-24 4 code 4, or 0000 1111 run_length_25-280 8 code 4.
    if (((code >> 56) & 1) == 0) {
      x = Run(buffer, x, width, codes, (code >> 48) & 15,
              static_cast<int64_t>((code >> 52) & 15) + 9);
      return before + 16;
    }
    x = Run(buffer, x, width, codes, (code >> 44) & 15,
            static_cast<int64_t>((code >> 48) & 0xFF) + 25);
    return before + 20;
  };
  DecodeString<52>(reader, line, step, [&codes](FieldBitReader& r, Line& l) {
    return Decode4BitCodeChecked(r, l, codes);
  });
}

// kIdentity: the codes are the region's (a 256-entry region).
template <bool kIdentity>
void Decode8BitString(FieldBitReader& reader, Line& line, const Codes& codes) {
  uint8_t* const buffer = line.buffer;
  const int64_t width = line.width;
  // At most 48 bits: three singles and a 24-bit code.
  auto step = [buffer, width, &codes](uint64_t bits, int64_t& x) -> int {
    const auto four = static_cast<uint32_t>(bits >> 32);
    uint8_t values[4] = {static_cast<uint8_t>(four >> 24), static_cast<uint8_t>(four >> 16),
                         static_cast<uint8_t>(four >> 8), static_cast<uint8_t>(four)};
    if constexpr (!kIdentity) {
      for (uint8_t& value : values) value = codes.one[value];
    }
    std::memcpy(buffer + x, values, 4);
    const int64_t singles = LeadingSingles<8, 4>(four);
    const int64_t room = width - x;
    if (singles >= room) {
      x = width;
      return static_cast<int>(8 * room);
    }
    x += singles;
    if (singles == 4) return 32;
    // The code after the singles, from its 00000000.
    const uint64_t code = bits << (8 * singles);
    const int before = static_cast<int>(8 * singles);
    const auto run = static_cast<int64_t>((code >> 48) & 0x7F);
    if (((code >> 55) & 1) == 0) {  // switch_1 0: run_length_1-127 7 of colour 0, or end
      if (run == 0) return -(before + 16);
      x = Run(buffer, x, width, codes, 0, run);
      return before + 16;
    }
    // run_length_3-127 7, 8-bit_pixel-code 8
    x = Run(buffer, x, width, codes, (code >> 40) & 0xFF, run);
    return before + 24;
  };
  DecodeString<48>(reader, line, step, [&codes](FieldBitReader& r, Line& l) {
    return Decode8BitCodeChecked(r, l, codes);
  });
}

// Copies a finished line into the region, cut at the object's room.
void Finish(Line& line, const PixelBlockTarget& target, int64_t lineNumber) {
  const int64_t count = std::min<int64_t>({line.x, line.width, target.maxPixels});
  if (lineNumber < target.maxLines && count > 0) {
    uint8_t* row = target.region + (target.row + lineNumber) * target.regionWidth + target.column;
    std::memcpy(row, line.buffer, static_cast<size_t>(count));
  }
  line.x = 0;
}

// Loads a map table only when the whole sub-block is present.
template <size_t N>
void LoadMap(FieldBitReader& reader, int entryBits, std::array<uint8_t, N>& map) {
  std::array<uint8_t, N> loaded{};
  for (uint8_t& entry : loaded) entry = static_cast<uint8_t>(reader.Read(entryBits));
  if (!reader.Failed()) map = loaded;
}

}  // namespace

void DecodePixelBlock(const uint8_t* data, size_t length, uint16_t regionTableSize, MapTables& maps,
                      int firstLine, const PixelBlockTarget& target) {
  if (target.region == nullptr) return;
  FieldBitReader reader(data, length);
  Codes codes(regionTableSize, maps);
  // The limit keeps the buffer's slack past it, whatever the caller gave.
  Line line{target.lineBuffer, std::min<int64_t>(target.lineLimit, target.lineCapacity - kSlack),
            0};
  int64_t lineNumber = firstLine;
  while (!reader.AtEnd()) {
    const uint8_t dataType = static_cast<uint8_t>(reader.Read(8));
    if (reader.Failed()) return;
    switch (dataType) {
      case k2BitString:
        codes.Use(2);
        Decode2BitString(reader, line, codes);
        while (!reader.AtEnd() && reader.BitPosition() != 0) reader.Read(2);
        break;
      case k4BitString:
        codes.Use(4);
        if (codes.Identity()) {
          Decode4BitString<true>(reader, line, codes);
        } else {
          Decode4BitString<false>(reader, line, codes);
        }
        if (!reader.AtEnd() && reader.BitPosition() != 0) reader.Read(4);
        break;
      case k8BitString:
        codes.Use(8);
        if (codes.Identity()) {
          Decode8BitString<true>(reader, line, codes);
        } else {
          Decode8BitString<false>(reader, line, codes);
        }
        break;
      case k2To4Map:
        LoadMap(reader, 4, maps.map2To4);
        codes.MapsChanged();
        break;
      case k2To8Map:
        LoadMap(reader, 8, maps.map2To8);
        codes.MapsChanged();
        break;
      case k4To8Map:
        LoadMap(reader, 8, maps.map4To8);
        codes.MapsChanged();
        break;
      case kEndOfLine:
        Finish(line, target, lineNumber);
        lineNumber += 2;
        break;
      case kNoOp:
        break;
      default:
        return;
    }
  }
}

}  // namespace velmora::dvbsub
