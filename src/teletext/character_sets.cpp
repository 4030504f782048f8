/*
 * Maps teletext codes to UTF-16 through constant tables. A designation code is first settled from
 * the page's code, the header's option bits and the default group, then looked up as a
 * CharacterSet. The character functions use that set to pick a block of 96 entries, the first of
 * which stands for code 0x20. No changing state is kept between calls.
 */
#include "teletext/character_sets.h"

#include "teletext/character_tables.h"

namespace velmora::teletext {

// A g0 of 0xFF marks a reserved code in the table.
bool DesignationDefined(uint8_t code) {
  return code < 128 && tables::kDesignations[code].g0 != 0xFF;
}

CharacterSet SetsOfDesignation(uint8_t code) {
  CharacterSet set;
  if (!DesignationDefined(code)) return set;
  const tables::Designation& entry = tables::kDesignations[code];
  set.g0 = static_cast<G0Set>(entry.g0);
  set.option = entry.option;
  set.g2 = static_cast<G2Set>(entry.g2);
  return set;
}

uint8_t PageDesignationCode(int designated, uint8_t headerOption, uint8_t defaultGroup) {
  const uint8_t option = headerOption & 0x07;
  if (designated >= 0) {
    const auto code = static_cast<uint8_t>(designated & 0x7F);
    // The upper four bits, the group, stay and the header's option replaces the low three: 0x24
    // with option 1 tries 0x21, and 0x24 itself is kept if that is not defined.
    const auto refined = static_cast<uint8_t>((code & 0x78) | option);
    return DesignationDefined(refined) ? refined : code;
  }
  const auto code = static_cast<uint8_t>(((defaultGroup & 0x0F) << 3) | option);
  // An undefined combination falls back to group 0 with the same option: group 2 with option 3
  // tries 0x13, then gives 3.
  return DesignationDefined(code) ? code : option;
}

CharacterSet PageCharacterSet(int designated, uint8_t headerOption, uint8_t defaultGroup) {
  return SetsOfDesignation(PageDesignationCode(designated, headerOption, defaultGroup));
}

const char* LanguageOfDesignation(uint8_t code) {
  // In the order of NationalOption, then the complete sets after Latin.
  static const char* const kOptions[tables::kNationalOptionCount] = {
      "eng", "ger", "swe", "ita", "fre", "spa", "cze", "pol", "tur", "scr", "rum", "est", "lav"};
  static const char* const kSets[tables::kG0SetCount] = {"",    "srp", "rus", "ukr",
                                                         "gre", "heb", "ara"};
  const CharacterSet set = SetsOfDesignation(code);
  if (set.g0 == G0Set::kLatin)
    return set.option < tables::kNationalOptionCount ? kOptions[set.option] : "";
  return kSets[static_cast<int>(set.g0)];
}

char16_t G0Character(const CharacterSet& set, uint8_t code, bool national) {
  code &= 0x7F;
  if (code < 0x20) return u' ';
  const auto g0 = static_cast<int>(set.g0);
  if (g0 >= tables::kG0SetCount) return u' ';
  // The options differ from the shared Latin table in 13 positions only; other codes fall through
  // to it.
  if (national && set.g0 == G0Set::kLatin && set.option < tables::kNationalOptionCount) {
    for (int i = 0; i < 13; ++i) {
      if (tables::kNationalPositions[i] == code) return tables::kNational[set.option * 13 + i];
    }
  }
  // For example, code 0x41 in set 2 is entry 2 * 96 + 33 = 225.
  return tables::kG0[g0 * 96 + (code - 0x20)];
}

char16_t G2Character(G2Set set, uint8_t code) {
  code &= 0x7F;
  const auto g2 = static_cast<int>(set);
  if (code < 0x20 || g2 >= tables::kG2SetCount) return u' ';
  return tables::kG2[g2 * 96 + (code - 0x20)];
}

int DiacriticCharacter(const CharacterSet& set, uint8_t mode, uint8_t code, char16_t out[2]) {
  code &= 0x7F;
  if (mode == 0x10 && code == 0x2A) {
    out[0] = u'@';  // mode 0x10 with 0x2A places the commercial at
    return 1;
  }
  out[0] = G0Character(set, code, /*national=*/false);
  if (mode <= 0x10 || mode > 0x1F) return 1;
  const int mark = mode - 0x11;
  int letter = -1;
  if (code >= 'A' && code <= 'Z') letter = code - 'A';
  if (code >= 'a' && code <= 'z') letter = 26 + code - 'a';
  if (set.g0 == G0Set::kLatin && letter >= 0) {
    // Each mark has 52 entries, capitals first: mode 0x12 with 'b' is mark 1, letter 27, so entry
    // 79. A zero entry means that no single character exists for the pair.
    const char16_t composed = tables::kPrecomposed[mark * 52 + letter];
    if (composed != 0) {
      out[0] = composed;
      return 1;
    }
  }
  if (out[0] == u' ' || tables::kCombiningMarks[mark] == 0) return 1;
  // Unicode puts a combining mark after its letter.
  out[1] = tables::kCombiningMarks[mark];
  return 2;
}

}  // namespace velmora::teletext
