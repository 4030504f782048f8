// One row per G0 set and national option with its characteristic glyphs,
// the G2 sets and the X/26 diacritical marks, each through the decoder:
// a subtitle page whose header bits, X/28/0 or M/29/0 select the set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cue_text.h"
#include "teletext/character_sets.h"

namespace velmora::testing {
namespace {

struct CharsetCase {
  const char* description;
  uint8_t headerOption;  // C12-C14
  int x28;               // X/28/0 designation code, -1 = none
  int m29;               // M/29/0 designation code, -1 = none
  std::string codes;     // teletext codes of the row
  std::string expected;  // UTF-8
};

// Codes are written as their ASCII characters where that reads better:
// '#' 0x23, '$' 0x24, '@' 0x40, '[' 0x5B, '\\' 0x5C, ']' 0x5D, '^' 0x5E,
// '_' 0x5F, '`' 0x60, '{' 0x7B, '|' 0x7C, '}' 0x7D, '~' 0x7E.
const CharsetCase kCharsetCases[] = {
    {"LatinEnglish", 0, -1, -1, "#5 1\\ 3}", "£5 1½ 3¾"},
    {"LatinGerman", 1, -1, -1, "[rger \\l Stra~e @3 }ber", "Ärger Öl Straße §3 über"},
    {"LatinSwedishFinnishHungarian", 2, -1, -1, "]ngstr|m S{ker @va", "Ångström Säker Éva"},
    {"LatinItalian", 3, -1, -1, "citt{ perch@ cos| pi`", "città perché cosò più"},
    {"LatinFrench", 4, -1, -1, "d#j@ mani`re No~l for}t {me \\tre",
     "déjà manière Noçl forût âme être"},
    {"LatinPortugueseSpanish", 5, -1, -1, "ma|ana @Qu_ Espa|a a#", "mañana ¡Quú España aç"},
    {"LatinCzechSlovak", 6, -1, -1, "@esk` m|sto ~kola d$m", "české město škola dům"},
    {"LatinPolish", 0, 0x08, -1, "$ @ [ \\ ] ^ _ ` { | } ~", "ń ą Ż Ś Ł ć ó ę ż ś ł ź"},
    {"LatinTurkish", 6, 0x16, -1, "[ @ $ ` { } ~", "Ş İ ğ ı ş ç ü"},
    {"LatinSerbianCroatianSlovenian", 5, 0x1D, -1, "@ [ \\ ] ^ ` { | } ~", "Č Ć Ž Đ Š č ć ž đ š"},
    {"LatinRumanian", 7, 0x1F, -1, "@ [ \\ ] ^ _ ` { | } ~", "Ţ Â Ş Ă Î ı ţ â ş ă î"},
    {"LatinEstonian", 2, 0x22, -1, "@ ] _ ` } ~", "Š Ž Õ š ž ü"},
    {"LatinLettishLithuanian", 3, 0x23, -1, "@ [ \\ ^ _ { | ~", "Š ė ę č ū ą ų į"},
    {"CyrillicSerbianCroatian", 0, 0x20, -1, "@ J X Y [ ] _ j", "Ч Ј Љ Њ Ћ Ђ Џ ј"},
    {"CyrillicRussianBulgarian", 4, 0x24, -1, "Priwet Mir @ j", "Привет Мир Ю й"},
    {"CyrillicUkrainian", 5, 0x25, -1, "Y \\ _ y | &", "І Є Ї і є ї"},
    {"Greek", 7, 0x37, -1, "ABC abc", "ΑΒΓ αβγ"},
    {"Hebrew", 5, 0x55, -1, "`az", "אבת"},
    {"MagazineDesignationM29", 4, -1, 0x24, "Priwet", "Привет"},
    {"X28BeforeM29", 4, 0x24, 0x0C, "Priwet", "Привет"},
    {"HeaderOptionRefinesTheGroup", 1, 0x08, -1, "[rger", "Ärger"},
};

class CharacterSets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharacterSets, RowComesOutAsUnicode) {
  const CharsetCase& c = GetParam();
  TtxPage page;
  page.timeMs = 1000;
  page.bits.option = c.headerOption;
  page.x28 = c.x28;
  page.m29 = c.m29;
  page.rows = {{22, BoxedRow(c.codes)}};
  const auto cues = DecodeFields(TeletextFields({page}), 5000);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Teletext, CharacterSets, ::testing::ValuesIn(kCharsetCases),
                         CaseName<CharsetCase>);

TEST(CharacterSets, ArabicLettersComeInTheirPositionalForms) {
  TtxPage page;
  page.bits.option = 7;
  page.x28 = 0x47;
  page.rows = {{22, BoxedRow("AB")}};
  const auto cues = DecodeFields(TeletextFields({page}), 5000);
  ASSERT_EQ(cues.size(), 1u);
  // The forms the character-set facts give (one source; another gives the
  // letters without their form): hamza isolated, beh medial.
  EXPECT_EQ(cues[0].text, "\uFE80\uFE92");
}

TEST(CharacterSets, EscSwitchesToTheSecondG0SetForTheRestOfTheRow) {
  TtxPage page;
  page.x28 = 0x00;
  page.x28Second = 0x24;
  page.rows = {{22, BoxedRow(Bytes{'M', 'i', 'r', 0x1B, 'M', 'i', 'r', 0x1B, 'M', 'i', 'r'})},
               {23, BoxedRow("Mir")}};
  const auto cues = DecodeFields(TeletextFields({page}), 5000);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].text, "Mir Мир Mir\nMir");
}

TEST(CharacterSets, DesignationNamesALanguageHint) {
  EXPECT_STREQ(teletext::LanguageOfDesignation(0x01), "ger");
  EXPECT_STREQ(teletext::LanguageOfDesignation(0x0C), "fre");
  EXPECT_STREQ(teletext::LanguageOfDesignation(0x24), "rus");
  EXPECT_STREQ(teletext::LanguageOfDesignation(0x37), "gre");
  EXPECT_STREQ(teletext::LanguageOfDesignation(0x47), "ara");
  EXPECT_STREQ(teletext::LanguageOfDesignation(0x07), "eng");  // reserved: Latin English
}

struct PlacedCase {
  const char* description;
  int x28;
  int mode;
  int data;
  std::string expected;  // the row "a b c" with column 2 replaced
};

const PlacedCase kPlacedCases[] = {
    {"DiacriticAcuteOnE", -1, 0x12, 'e', "a é c"},
    {"DiacriticCaronOnC", -1, 0x1F, 'C', "a Č c"},
    {"DiacriticCedillaOnC", -1, 0x1B, 'c', "a ç c"},
    {"DiacriticUmlautOnU", -1, 0x18, 'u', "a ü c"},
    {"DiacriticRingOnA", -1, 0x1A, 'A', "a Å c"},
    {"DiacriticWithoutPrecomposedLetterCombines", -1, 0x1F, 'q', "a q\xCC\x8C c"},
    {"CommercialAtWithoutDiacritic", -1, 0x10, 0x2A, "a @ c"},
    {"G0CharacterIsNotNationallySubstituted", -1, 0x09, '#', "a # c"},
    {"LatinG2Pound", -1, 0x0F, 0x23, "a £ c"},
    {"LatinG2InvertedExclamation", -1, 0x0F, 0x21, "a ¡ c"},
    {"LatinG2Omega", -1, 0x0F, 0x60, "a Ω c"},
    {"CyrillicG2", 0x24, 0x0F, 0x23, "a £ c"},
    {"GreekG2LatinLetter", 0x37, 0x0F, 0x24, "a e c"},
    {"G3MosaicIsNotText", -1, 0x0B, 0x30, "a   c"},
};

class PlacedCharacters : public ::testing::TestWithParam<PlacedCase> {};

TEST_P(PlacedCharacters, X26PutsTheCharacterInItsCell) {
  const PlacedCase& c = GetParam();
  TtxPage page;
  page.x28 = c.x28;
  // Row 22: colour, start box twice, then "a b c" from column 3.
  page.rows = {{22, BoxedRow("a b c")}};
  page.x26 = {Triplet(40 + 22, 0x04, 0), Triplet(5, c.mode, c.data), Triplet(63, 0x1F, 0)};
  const auto cues = DecodeFields(TeletextFields({page}), 5000);
  ASSERT_EQ(cues.size(), 1u);
  std::string expected = c.expected;
  if (c.x28 == 0x24) {
    // The row's own letters come out of the Cyrillic G0 set.
    expected.replace(0, 1, "а");
    expected.replace(expected.size() - 1, 1, "ц");
  } else if (c.x28 == 0x37) {
    expected.replace(0, 1, "α");
    expected.replace(expected.size() - 1, 1, "γ");
  }
  EXPECT_EQ(cues[0].text, expected);
}

INSTANTIATE_TEST_SUITE_P(Teletext, PlacedCharacters, ::testing::ValuesIn(kPlacedCases),
                         CaseName<PlacedCase>);

}  // namespace
}  // namespace velmora::testing
