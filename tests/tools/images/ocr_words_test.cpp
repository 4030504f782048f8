// A word read with a small l for a capital I at its start is mended where
// the language's word list, or the letters after it, show that no such word
// is written; words of the list, units and other languages stay.
#include "ocr_words.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::testing {
namespace {

using cli::OcrWordList;

TEST(OcrWordListTest, HoldsEachLineAsAWordInAnyOrder) {
  const OcrWordList words("zebra\r\nIan\nit's\n\nabc");
  EXPECT_TRUE(words.Has("zebra"));
  EXPECT_TRUE(words.Has("Ian"));
  EXPECT_TRUE(words.Has("it's"));
  EXPECT_TRUE(words.Has("abc"));
  EXPECT_FALSE(words.Has("ian"));
  EXPECT_FALSE(words.Has("ab"));
  EXPECT_FALSE(words.Has(""));
  EXPECT_FALSE(OcrWordList("").Has("a"));
}

struct CapitalICase {
  const char* name;
  const char* language;
  const char* read;
  const char* right;
};

class CapitalIByWordsTest : public ::testing::TestWithParam<CapitalICase> {};

TEST_P(CapitalIByWordsTest, TheWordListTellsIFromL) {
  static const OcrWordList words("Ian\nIvan\nit's\nlbs\nLtd\nllama\nlo\nlane\nIrene\n");
  const CapitalICase& c = GetParam();
  EXPECT_EQ(cli::CapitalIByWords(c.read, c.language, words), c.right);
}

const CapitalICase kCapitalI[] = {
    {"NameOfTheList", "eng", "Lily, lan and Jill are coming.", "Lily, Ian and Jill are coming."},
    {"NamesInQuestion", "eng", "- Is it lvan or lan?", "- Is it Ivan or Ian?"},
    {"SmallWordOfTheListCapitalised", "eng", "lt's late.", "It's late."},
    {"InQuotesAndBrackets", "eng", "\"lan\" (lrene)", "\"Ian\" (Irene)"},
    // No word of these languages begins with l and a consonant but ll, lj
    // and ly: a name not in the list.
    {"ConsonantAfterL", "deu", "lsla kommt.", "Isla kommt."},
    // Must not fire: words of the list as read or capitalised, a unit
    // after a number, a word neither with l nor with I, capitals, a
    // language without a list.
    {"WordOfTheListKept", "eng", "the lane to lo", "the lane to lo"},
    {"CapitalisedWordOfTheListKept", "eng", "ltd", "ltd"},
    {"DoubleLKept", "eng", "llama", "llama"},
    {"UnitAfterANumberKept", "eng", "5 lbs and 400 lm", "5 lbs and 400 lm"},
    {"NoWordEitherWayKept", "eng", "lago", "lago"},
    {"CapitalsAfterKept", "eng", "lAN", "lAN"},
    {"LanguageWithoutAListKept", "ita", "lan", "lan"},
    {"LetterAloneKept", "eng", "l", "l"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CapitalIByWordsTest, ::testing::ValuesIn(kCapitalI),
                         [](const ::testing::TestParamInfo<CapitalICase>& param) {
                           return std::string(param.param.name);
                         });

// The lists scripts/install-deps.sh installs (Debian's wbritish, wngerman,
// wfrench, wspanish).
TEST(OcrWordListTest, TheInstalledListsHoldTheirLanguagesWords) {
  const struct {
    const char* language;
    const char* word;
    const char* package;
  } kLists[] = {{"eng", "Ian", "wbritish"},
                {"deu+eng", "Straße", "wngerman"},
                {"fra", "été", "wfrench"},
                {"spa", "año", "wspanish"}};
  for (const auto& list : kLists) {
    const OcrWordList* words = cli::InstalledWordList(list.language);
    ASSERT_NE(words, nullptr) << cli::WordListPath(list.language) << " is missing: install "
                              << list.package << " (scripts/install-deps.sh)";
    EXPECT_TRUE(words->Has(list.word)) << list.language;
    EXPECT_EQ(cli::InstalledWordList(list.language), words) << "read once";
  }
  EXPECT_EQ(cli::InstalledWordList("ita"), nullptr);
}

}  // namespace
}  // namespace velmora::testing
