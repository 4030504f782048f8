/*
 * Decodes Hamming-protected enhancement packets. ApplyEnhancements walks a packet's triplets: some
 * move the active row or end the run, others write a character into the page's placed and
 * placedMark arrays on that row. Row and end flag live in EnhancementState, so packets sharing a
 * state must be applied in order. ReadDesignations instead takes two character set codes from the
 * start of a packet. Both add decoding errors to the caller's counters.
 */
#include "teletext/enhancement.h"

#include "teletext/hamming.h"

namespace velmora::teletext {
namespace {

constexpr int kTriplets = 13;

// Counts the outcome here, so callers need only test for a negative value, which marks a triplet
// that could not be decoded.
int32_t ReadTriplet(const uint8_t* bytes, TeletextCounters& counters) {
  Check check = Check::kClean;
  const int32_t value = Hamming2418(bytes, &check);
  if (check == Check::kCorrected) ++counters.hammingCorrected;
  if (check == Check::kFailed) ++counters.hammingFailed;
  return value;
}

void Place(TeletextPage& page, uint8_t row, uint8_t column, char16_t unit, char16_t mark) {
  if (row >= kPageRows || column >= kPageColumns) return;
  page.placed[row][column] = unit;
  page.placedMark[row][column] = mark;
}

}  // namespace

void ApplyEnhancements(const uint8_t* data, TeletextPage& page, EnhancementState& state,
                       const CharacterSet& set, TeletextCounters& counters) {
  // designation_code 8/4, then 13 triplets of 24/18: address 6, mode 5, data 7
  for (int i = 0; i < kTriplets && !state.ended; ++i) {
    const int32_t triplet = ReadTriplet(data + 1 + 3 * i, counters);
    if (triplet < 0) continue;
    // The address is in the lowest bits: 0x20C05 splits into address 5, mode 0x10 and data 0x41.
    const auto address = static_cast<uint8_t>(triplet & 0x3F);
    const auto mode = static_cast<uint8_t>((triplet >> 6) & 0x1F);
    const auto value = static_cast<uint8_t>((triplet >> 11) & 0x7F);
    if (address >= 40) {
      // Row address group (12.3.1 Table 27): 40 is row 24, 41-63 rows 1-23.
      const uint8_t row = address == 40 ? 24 : static_cast<uint8_t>(address - 40);
      if (mode == 0x04) {
        state.row = row;  // set active position
      } else if (mode == 0x07) {
        state.row = 0;  // address display row 0
      } else if (mode == 0x1F) {
        state.ended = true;  // termination marker
      }
      // Row addresses only move the position or end the run; they place no character.
      continue;
    }
    // Column address group (Table 28).
    char16_t units[2] = {0, 0};
    if (mode == 0x0F) {
      if (value >= 0x20) Place(page, state.row, address, G2Character(set.g2, value), 0);
    } else if (mode == 0x09 || (mode >= 0x10 && mode <= 0x1F)) {
      if (value < 0x20) continue;
      const int count = DiacriticCharacter(set, mode == 0x09 ? 0x10 : mode, value, units);
      Place(page, state.row, address, units[0], count > 1 ? units[1] : 0);
    } else if (mode == 0x0B || mode == 0x01 || mode == 0x0D) {
      // G3, G1 block mosaics and DRCS are drawings, not text.
      if (value >= 0x20) Place(page, state.row, address, u' ', 0);
    }
  }
}

Designations ReadDesignations(const uint8_t* data, TeletextCounters& counters) {
  Designations result;
  const int code = Hamming84(data[0]);
  if (code < 0) {
    ++counters.hammingFailed;
    return result;
  }
  result.designationCode = static_cast<uint8_t>(code);
  // For other codes valid stays false, yet designationCode is set, so the caller can still tell
  // which packet it was.
  if (code != 0 && code != 4) return result;
  const int32_t first = ReadTriplet(data + 1, counters);
  if (first < 0) return result;
  // triplet 1: page function 4, page coding 3, designation 7, second set 4
  const int32_t second = ReadTriplet(data + 4, counters);
  result.first = static_cast<int16_t>((first >> 7) & 0x7F);
  if (second >= 0) {
    // The second code straddles the triplets: its low four bits are the top of the first, its high
    // three the bottom of the second. Parts 0x0A and 0x02 give 0x2A.
    result.second = static_cast<int16_t>(((first >> 14) & 0x0F) | ((second & 0x07) << 4));
  }
  // Holds even when the second triplet failed: that loses only the second code, not the first.
  result.valid = true;
  return result;
}

}  // namespace velmora::teletext
