// What OCR read is corrected only where the text around it shows the right
// reading: look-alike digits and letters by their word, spaces around
// punctuation by language, then the user's replacements.
#include "ocr_fixes.h"
#include "ocr_readings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using cli::CorrectedLine;
using cli::OcrFix;
using cli::OcrReading;

// One row of the table below. Where read and right are the same, the row asserts that the line is
// left alone, so a rule is pinned both by what it changes and by what it must not touch.
struct FixCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold no spaces or
  // punctuation.
  const char* name;
  const char* language;
  const char* read;
  const char* right;
};

class OcrFixesTest : public ::testing::TestWithParam<FixCase> {};

TEST_P(OcrFixesTest, CorrectsWhatTheContextShows) {
  const FixCase& c = GetParam();
  // The empty braces pass no replacements of the user's, so a row can pass only by the built-in
  // corrections.
  EXPECT_EQ(CorrectedLine(c.read, c.language, {}), c.right);
}

// Many rows work in pairs, one where a rule fires and a near miss where it must not; when a rule
// is changed, both sides need a look. For example "M4OO" becomes "M400", so a zero made from an O
// counts as the digit before the next O, while "3O2b" stays because of its small letter. The same
// text may also differ by language: "Ca va" gains its cedilla as "fra" and is kept as "spa".
const FixCase kCases[] = {
    {"LetterOInANumber", "eng", "LINE O1", "LINE 01"},
    {"CapitalOBesideSmallL", "fra", "LIGNE Ol", "LIGNE 01"},
    {"DigitsInAWordInCapitals", "deu", "ZE1LE 1O", "ZEILE 10"},
    {"DigitsInASmallWord", "eng", "he1lo w0rld", "hello world"},
    {"FiveAsS", "eng", "BU5Y ca5e", "BUSY case"},
    {"SAndZeroAsFifty", "eng", "S0 euros", "50 euros"},
    {"BarAsCapitalI", "eng", "| think |t's fine.", "I think It's fine."},
    {"LoneSmallLAsI", "eng", "Yes, l know.", "Yes, I know."},
    {"ArticleBeforeApostropheKept", "fra", "l'homme", "l'homme"},
    {"RealWordsOfLookAlikesKept", "spa", "Ya te lo he dicho. Il SO", "Ya te lo he dicho. Il SO"},
    {"DigitsWithLettersAsWritten", "fra", "le 1er train de 10h30, 5€", "le 1er train de 10h30, 5€"},
    {"AccentedWordKept", "deu", "Schöne Grüße", "Schöne Grüße"},
    {"FrenchKeepsItsSpaceBeforeQuestionMark", "fra", "Tu viens ? Oui !", "Tu viens ? Oui !"},
    {"FrenchSpacesAsRead", "fra", "E.Coquerel: B.Cazeneuve, «Non»",
     "E.Coquerel: B.Cazeneuve, «Non»"},
    {"EnglishNoSpaceBeforeQuestionMark", "eng", "Really ? Yes !", "Really? Yes!"},
    {"SpanishNothingAfterOpeningMarks", "spa", "¿ Dónde estás ? ¡ Ven !", "¿Dónde estás? ¡Ven!"},
    {"NoSpaceBeforeCommaOrFullStop", "deu", "Ja , genau .", "Ja, genau."},
    {"SpeakersDashSpaced", "eng", "-Is it true?", "- Is it true?"},
    {"NegativeNumberKept", "eng", "-5 degrees", "-5 degrees"},
    {"CapitalIAsSmallLInATitleCaseWord", "fra", "« PIus jamais », dit OIivier.",
     "« Plus jamais », dit Olivier."},
    {"CapitalIKeptInCapitalsNamesAndNumerals", "eng", "PIN, AIDS, McIntosh, XIe, CIa",
     "PIN, AIDS, McIntosh, XIe, CIa"},
    // French: after a subject pronoun "à" is the verb "a".
    {"FrenchVerbAAfterSubject", "fra", "Il à raison, elle à tort, on à vu.",
     "Il a raison, elle a tort, on a vu."},
    {"FrenchVerbAAfterElision", "fra", "Qu'il à dit ? Lorsqu’elle à fini, l'on à ri.",
     "Qu'il a dit ? Lorsqu’elle a fini, l'on a ri."},
    {"FrenchVerbAInIlYA", "fra", "Il y à du monde, il n'y à rien.",
     "Il y a du monde, il n'y a rien."},
    {"FrenchPrepositionAKept", "fra", "Il pense à elle à midi. C'est à elle à jouer.",
     "Il pense à elle à midi. C'est à elle à jouer."},
    {"FrenchPrepositionAKeptAfterElleAsObject", "fra",
     "C'est elle à qui je pense, d'elle à toi, pour elle à vie.",
     "C'est elle à qui je pense, d'elle à toi, pour elle à vie."},
    {"FrenchCedillaOfCa", "fra", "Ca va ? Oui, ca marche. - Ca !",
     "Ça va ? Oui, ça marche. - Ça !"},
    {"FrenchCaInsideWordsAndAbbreviationsKept", "fra", "Cas, cela, Oca, ca. 1900, Ca2+, éca",
     "Cas, cela, Oca, ca. 1900, Ca2+, éca"},
    {"CaOnlyInFrench", "spa", "Ca va", "Ca va"},
    {"FrenchPrepositionAKeptAfterAPause", "fra", "On, à mon avis, part à 7h.",
     "On, à mon avis, part à 7h."},
    {"OnlyFrenchReadsAAsAVerb", "ita", "Il à", "Il à"},
    // A capital O after a digit in a word without small letters is a zero.
    {"CapitalOAfterADigitIsZero", "eng", "Turn onto the A4O, flight BA2O7, M4OO.",
     "Turn onto the A40, flight BA207, M400."},
    {"CapitalOBeforeADigitOrAmongSmallLettersKept", "eng", "CO2, 4Oz, 3O2b, 2Ox",
     "CO2, 4Oz, 3O2b, 2Ox"},
    // An asterisk between a number and C or F is the degree sign.
    {"AsteriskOfATemperatureIsADegree", "spa", "Hace 6 *C, o 43*F.", "Hace 6 °C, o 43°F."},
    {"AsteriskElsewhereKept", "spa", "Nota *C, 6 *Casa, 6*", "Nota *C, 6 *Casa, 6*"},
    // "mi" between a number and "of" is the unit ml, except in English.
    {"MillilitresBeforeOf", "fra", "Il faut 250 mi de lait, 1,5 mi d'eau.",
     "Il faut 250 ml de lait, 1,5 ml d'eau."},
    {"MillilitresInItalian", "ita", "Servono 250 mi di latte.", "Servono 250 ml di latte."},
    {"MiAsAWordKept", "ita", "Alle 3 mi sveglio, e mi di", "Alle 3 mi sveglio, e mi di"},
    {"EnglishMilesKept", "eng", "It is 30 mi of road.", "It is 30 mi of road."},
    // French and Italian "I!" before a small letter is "Il".
    {"FrenchIlWithItsLReadAsExclamation", "fra", "I! fait beau. - I! était là.",
     "Il fait beau. - Il était là."},
    {"ExclamationAfterIKeptBeforeACapitalOrInEnglish", "fra", "Moi ? I! Non. NI! pas",
     "Moi ? I! Non. NI! pas"},
    {"EnglishIWithExclamationKept", "eng", "Not I! said he.", "Not I! said he."},
};

// Without the name function the tests would be numbered by their place in the table, and a new row
// in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Cases, OcrFixesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FixCase>& param) {
                           return std::string(param.param.name);
                         });

// Goes through a real file, so that parsing the list and applying it are checked together.
TEST(OcrFixesFileTest, ReadsTabSeparatedReplacementsAndAppliesThemLast) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "velmora-ocr-fixes-test.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read. The text mixes a comment, a pair ending in a carriage return, an empty
  // line and a pair with nothing after its tab.
  std::ofstream(path) << "# names the recogniser does not know\nMr Colins\tMr Collins\r\n\nfoo\t\n";
  std::vector<OcrFix> fixes;
  std::string error;
  ASSERT_TRUE(cli::ReadOcrFixes(path.string(), fixes, error)) << error;
  // Of the four lines, the comment and the empty one give no entry; "foo" with an empty right side
  // does, and means deletion.
  ASSERT_EQ(fixes.size(), 2u);
  // Two spaces remain because deleting "foo" leaves the spaces on both its sides. The carriage
  // return must not have become part of "Mr Collins", and the lone "l" is still corrected when
  // replacements are given.
  EXPECT_EQ(CorrectedLine("l saw Mr Colins foo today", "eng", fixes), "I saw Mr Collins  today");
  std::filesystem::remove(path);
}

TEST(OcrFixesFileTest, AMalformedListIsRefusedWithItsLine) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "velmora-ocr-fixes-bad.txt";
  // The first line is well formed, so the error has to name the second, counted from 1.
  std::ofstream(path) << "good\tfine\nno tab here\n";
  std::vector<OcrFix> fixes;
  std::string error;
  EXPECT_FALSE(cli::ReadOcrFixes(path.string(), fixes, error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  // No file was written under this name. The error string still holds the earlier message, so this
  // call must put its own there.
  EXPECT_FALSE(cli::ReadOcrFixes((path.string() + "-missing"), fixes, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
  std::filesystem::remove(path);
}

// Two readings of a line at different scales: a doubtful word (under 85)
// gives way to a sure one that is at least 5 points surer; all else stays
// as first read.
struct ReadingsCase {
  const char* name;
  // Confidences stand one for each word between spaces: in "Ca va ?" the 82 belongs to "Ca" and
  // the 92 to the question mark.
  OcrReading first;
  OcrReading second;
  const char* text;
};

class OcrReadingsTest : public ::testing::TestWithParam<ReadingsCase> {};

TEST_P(OcrReadingsTest, DoubtfulWordsGiveWayToSureOnes) {
  const ReadingsCase& c = GetParam();
  // The call changes its first argument in place; the parameter is const and is needed unchanged
  // for the last comparison.
  OcrReading first = c.first;
  // With 85 and 5, "Ca" at 82 yields to "Ça" at 94, but "mi" at 82 stays against "ml" at 86, which
  // is sure enough yet only 4 points better.
  const bool replaced = cli::TakeSurerWords(first, c.second, 85, 5);
  EXPECT_EQ(first.text, c.text);
  // The result must be true exactly when the text changed, also in the rows where nothing is
  // replaced.
  EXPECT_EQ(replaced, first.text != c.first.text);
}

// Some rows pass both thresholds and are still refused: "Eve" at 93 against "Ève" at 80 would lose
// an accent, and "Casa." at 90 against "casa." at 78 differs only in case. Two words against three
// cannot be matched by position, and an empty confidence list gives nothing to compare.
const ReadingsCase kReadings[] = {
    {"ADoubtfulWordReplaced", {"Ca va ?", {82, 93, 92}}, {"Ça va ?", {94, 92, 92}}, "Ça va ?"},
    {"OnlyTheDoubtfulWord",
     {"II volo per Oslo", {83, 94, 96, 96}},
     {"Il valo per Oslo", {89, 95, 96, 96}},
     "Il volo per Oslo"},
    {"NotByANewReadingThatIsItselfDoubtful",
     {"showing a sharp rise", {95, 67, 96, 96}},
     {"showing à sharp rise", {96, 77, 95, 96}},
     "showing a sharp rise"},
    {"NotByAFewPoints",
     {"Il faut 250 mi", {92, 96, 96, 82}},
     {"Il faut 250 ml", {91, 96, 95, 86}},
     "Il faut 250 mi"},
    {"NeverForAccentsLost",
     {"Élise et Ève", {95, 96, 80}},
     {"Élise et Eve", {95, 96, 93}},
     "Élise et Ève"},
    {"NeverByCaseAlone", {"a casa.", {96, 78}}, {"a Casa.", {95, 90}}, "a casa."},
    {"NotWhenTheWordsDoNotLineUp",
     {"Ines sont", {70, 95}},
     {"In ès sont", {90, 90, 95}},
     "Ines sont"},
    {"NotWithoutConfidences", {"Ines sont", {}}, {"Inès sont", {95, 95}}, "Ines sont"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OcrReadingsTest, ::testing::ValuesIn(kReadings),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace velmora::testing
