// Teletext characters to Unicode (ETSI EN 300 706, 15.2 and Tables 32-46):
// the G0 sets with the Latin national options, the G2 sets and the
// diacritical marks of X/26, chosen by a 7-bit designation code.
#ifndef VELMORA_TELETEXT_CHARACTER_SETS_H
#define VELMORA_TELETEXT_CHARACTER_SETS_H

#include <cstdint>

namespace velmora::teletext {

enum class G0Set : uint8_t { kLatin, kCyrillic1, kCyrillic2, kCyrillic3, kGreek, kHebrew, kArabic };
enum class G2Set : uint8_t { kLatin, kCyrillic, kGreek, kArabic };

inline constexpr uint8_t kNoNationalOption = 0xFF;

// National options of the Latin set, in the order of their codes' lists.
enum NationalOption : uint8_t {
  kEnglish,
  kGerman,
  kSwedishFinnishHungarian,
  kItalian,
  kFrench,
  kPortugueseSpanish,
  kCzechSlovak,
  kPolish,
  kTurkish,
  kSerbianCroatianSlovenian,
  kRumanian,
  kEstonian,
  kLettishLithuanian,
};

struct CharacterSet {
  G0Set g0 = G0Set::kLatin;
  uint8_t option = kEnglish;  // kNoNationalOption for the complete sets
  G2Set g2 = G2Set::kLatin;
};

// True when code (0x00-0x7F) is defined by Table 32.
bool DesignationDefined(uint8_t code);
// The sets of a defined code; Latin English for a reserved one.
CharacterSet SetsOfDesignation(uint8_t code);

// The sets of a page: a code from X/28 or M/29 (-1 when none) gives the
// group, which the header's option bits C12-C14 refine when that
// combination is defined; without one the group is defaultGroup (0-15).
CharacterSet PageCharacterSet(int designated, uint8_t headerOption, uint8_t defaultGroup);
// The code PageCharacterSet resolves to.
uint8_t PageDesignationCode(int designated, uint8_t headerOption, uint8_t defaultGroup);

// The ISO 639-2/B code of the language a designation code's set serves
// first ("ger" for the German option, "swe" for Swedish/Finnish/Hungarian,
// "rus" for Cyrillic 2): a hint where no descriptor names the language.
const char* LanguageOfDesignation(uint8_t code);

// A G0 character (code 0x20-0x7F). national false leaves the Latin set
// unsubstituted, as X/26 places its characters.
char16_t G0Character(const CharacterSet& set, uint8_t code, bool national = true);
char16_t G2Character(G2Set set, uint8_t code);

// X/26 modes 0x10-0x1F: the character `code` of the G0 set with the mark of
// the mode. Writes one or two UTF-16 units (letter, combining mark) and
// answers how many.
int DiacriticCharacter(const CharacterSet& set, uint8_t mode, uint8_t code, char16_t out[2]);

}  // namespace velmora::teletext

#endif
