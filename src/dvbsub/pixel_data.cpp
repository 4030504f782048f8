#include "dvbsub/pixel_data.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dvbsub/field_bit_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::dvbsub {
namespace {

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

// Two 4-bit codes of a byte as they are, first code first: the region
// codes of 4-bit codes in a 16-entry region.
struct IdentityPairs {
  uint8_t entries[256][2];
  constexpr IdentityPairs() : entries() {
    for (int b = 0; b < 256; ++b) {
      entries[b][0] = static_cast<uint8_t>(b >> 4);
      entries[b][1] = static_cast<uint8_t>(b & 15);
    }
  }
};
constexpr IdentityPairs kIdentityPairs{};

// The region codes of every code of the current width, worked out once when
// a string of that width starts, not per pixel: one per code, eight copies
// of it for runs, and for rows of single pixels the codes of a whole byte of
// 2-bit or 4-bit codes.
class Codes {
 public:
  Codes(uint16_t tableSize, const MapTables& maps) : tableSize_(tableSize), maps_(maps) {}

  // Before each code string: bits 2, 4 or 8.
  void Use(int bits) {
    if (bits == bits_) return;
    const int codes = 1 << bits;
    bool identity = true;
    for (int code = 0; code < codes; ++code) {
      const auto c = static_cast<uint8_t>(code);
      one[code] = bits == 2   ? ClutIndexFor2Bit(c, tableSize_, maps_)
                  : bits == 4 ? ClutIndexFor4Bit(c, tableSize_, maps_)
                              : ClutIndexFor8Bit(c, tableSize_);
      fill[code] = one[code] * 0x0101010101010101ull;
      identity = identity && one[code] == c;
    }
    identity_ = identity;
    if (bits == 4) {
      pairs = kIdentityPairs.entries;
      if (!identity) {
        for (int b = 0; b < 256; ++b) {
          built_[b][0] = one[b >> 4];
          built_[b][1] = one[b & 15];
        }
        pairs = built_;
      }
    } else if (bits == 2) {
      for (int b = 0; b < 256; ++b) {
        for (int i = 0; i < 4; ++i) quads[b][i] = one[(b >> (6 - 2 * i)) & 3];
      }
    }
    bits_ = bits;
  }
  // A map table changed: the codes are worked out again.
  void MapsChanged() { bits_ = 0; }
  // The codes are their own region codes (8-bit codes in a 256-entry region).
  bool Identity() const { return identity_; }

  uint8_t one[256];
  uint64_t fill[256];
  const uint8_t (*pairs)[2] = nullptr;  // a byte of two 4-bit codes, first code first
  uint8_t quads[256][4];                // a byte of four 2-bit codes

 private:
  const uint16_t tableSize_;
  const MapTables& maps_;
  int bits_ = 0;
  bool identity_ = false;
  uint8_t built_[256][2];
};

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

// How many of the leading fields of v (Fields fields of Bits bits, the first
// in the highest bits) are non-zero, that is single pixels.
template <int Bits, int Fields>
inline int64_t LeadingSingles(uint32_t v) {
  // Per field, its low bits plus all-ones-but-the-top sets the field's top
  // bit when they are not zero (no carry leaves the field); or-ed with v the
  // top bit is then set exactly for the non-zero fields.
  constexpr auto kUnit =  // 0x..0101, a one in each field
      static_cast<uint32_t>((uint64_t{1} << (Bits * Fields)) / ((1u << Bits) - 1));
  constexpr uint32_t kTop = kUnit << (Bits - 1);
  constexpr uint32_t kLow = kTop - kUnit;
  const uint32_t zeros = ~((((v & kLow) + kLow) | v)) & kTop;
  // The zero flags moved to the top of the word with a stop after the last
  // field; the leading zero bits count the non-zero fields.
  constexpr int kShift = 32 - Bits * Fields;
  constexpr uint32_t kStop = kShift == 0 ? 0u : 1u << (kShift - 1);
  return static_cast<int64_t>(static_cast<uint32_t>(std::countl_zero((zeros << kShift) | kStop)) /
                              static_cast<uint32_t>(Bits));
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

// The codes that start with a zero field, by the bits after it: how many
// bits the whole code takes, the pixels it codes and their colour. A count
// of 0 marks the end of the string (bits 0) and the codes longer than the
// look-up (kLongCode), which the decoders take field by field. Four bytes,
// so that an entry is one aligned load.
struct ShortCode {
  uint8_t bits;
  uint8_t count;
  uint8_t colour;
  uint8_t unused;
};
constexpr uint8_t kLongCode = 0xFF;

// 2-bit codes after their 00, by the next 8 bits.
struct Code2Table {
  ShortCode entries[256];
  constexpr Code2Table() : entries() {
    for (uint32_t b = 0; b < 256; ++b) {
      ShortCode e{kLongCode, 0, 0, 0};
      if ((b >> 7) == 1) {  // switch_1 1: run_length_3-10 3, 2-bit_pixel-code 2
        e = ShortCode{8, static_cast<uint8_t>(((b >> 4) & 7) + 3),
                      static_cast<uint8_t>((b >> 2) & 3), 0};
      } else if ((b >> 6) == 1) {  // switch_2 1: one pixel of colour 0
        e = ShortCode{4, 1, 0, 0};
      } else if ((b >> 4) == 0) {  // switch_3 00: end of string
        e = ShortCode{0, 0, 0, 0};
      } else if ((b >> 4) == 1) {  // switch_3 01: two pixels of colour 0
        e = ShortCode{6, 2, 0, 0};
      }
      entries[b] = e;
    }
  }
};
constexpr Code2Table kCode2{};

// 4-bit codes after their 0000, by the next 8 bits.
struct Code4Table {
  ShortCode entries[256];
  constexpr Code4Table() : entries() {
    for (uint32_t b = 0; b < 256; ++b) {
      ShortCode e{kLongCode, 0, 0, 0};
      if ((b >> 7) == 0) {  // switch_1 0: run_length_3-9 3 of colour 0, or end
        const uint32_t run = (b >> 4) & 7;
        e = run == 0 ? ShortCode{0, 0, 0, 0} : ShortCode{8, static_cast<uint8_t>(run + 2), 0, 0};
      } else if ((b >> 6) == 2) {  // switch_2 0: run_length_4-7 2, 4-bit_pixel-code 4
        e = ShortCode{12, static_cast<uint8_t>(((b >> 4) & 3) + 4), static_cast<uint8_t>(b & 15),
                      0};
      } else if ((b >> 4) == 0xC || (b >> 4) == 0xD) {  // switch_3 00, 01: one or two of 0
        e = ShortCode{8, static_cast<uint8_t>((b >> 4) - 0xB), 0, 0};
      }
      entries[b] = e;
    }
  }
};
constexpr Code4Table kCode4{};

// The four bytes of v in memory order, the highest first.
inline uint32_t ByteSwap32(uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  } else {
    return v;
  }
}

// Eight 4-bit codes, the first in the highest bits, as eight region codes
// from at, first code first.
template <bool kIdentity>
inline void StoreEight4(uint8_t* at, uint32_t eight, const uint8_t (*pairs)[2]) {
  if constexpr (kIdentity) {
#if defined(__SSE2__)
    // The bytes in order, then their high codes and low codes interleaved.
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(ByteSwap32(eight)));
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at),
                     _mm_unpacklo_epi8(high, _mm_and_si128(bytes, low)));
#else
    // Each code into its own byte, the first in the highest, then the bytes
    // in memory order.
    uint64_t t = eight;
    t = (t | (t << 16)) & 0x0000FFFF0000FFFFull;
    t = (t | (t << 8)) & 0x00FF00FF00FF00FFull;
    t = (t | (t << 4)) & 0x0F0F0F0F0F0F0F0Full;
    if constexpr (std::endian::native == std::endian::little) {
      t = ((t & 0x00000000FFFFFFFFull) << 32) | ((t & 0xFFFFFFFF00000000ull) >> 32);
      t = ((t & 0x0000FFFF0000FFFFull) << 16) | ((t & 0xFFFF0000FFFF0000ull) >> 16);
      t = ((t & 0x00FF00FF00FF00FFull) << 8) | ((t & 0xFF00FF00FF00FF00ull) >> 8);
    }
    std::memcpy(at, &t, 8);
#endif
  } else {
    std::memcpy(at, pairs[eight >> 24], 2);
    std::memcpy(at + 2, pairs[(eight >> 16) & 0xFF], 2);
    std::memcpy(at + 4, pairs[(eight >> 8) & 0xFF], 2);
    std::memcpy(at + 6, pairs[eight & 0xFF], 2);
  }
}

// One code string. While a whole load fits in the field, each step sees the
// next kStepBits bits or more (a load leaves at least 56): step(bits, x) decodes from the highest
// of them and returns the bits it took, negated at the end of the string. The reader and the
// position stay locals there (the pixel stores, bytes that may alias anything, would otherwise make
// the compiler reload them after each store). The last codes of the field are taken one by one with
// every field checked.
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
