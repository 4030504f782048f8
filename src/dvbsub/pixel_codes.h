// The code tables of the pixel-data decoder (ETSI EN 300 743, 7.2.5.2): the
// region codes of each code of a string's width, the codes that start with
// a zero field by the bits after it, and the rows of single pixels (non-zero
// fields) taken several at once.
#ifndef VELMORA_DVBSUB_PIXEL_CODES_H
#define VELMORA_DVBSUB_PIXEL_CODES_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "dvbsub/pixel_map.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::dvbsub::pixel_codes {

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

}  // namespace velmora::dvbsub::pixel_codes

#endif
