// Images made for OCR: the fill is told from its outline whatever their
// colours, lines are split at empty rows with accents kept on their line,
// leaning strokes are found italic, and each line's colour is named.
#include "ocr_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using cli::OcrLineImage;
using cli::SubtitleImage;
using cli::TextLinesForOcr;

struct Bgra {
  uint8_t b, g, r, a;
};

SubtitleImage Blank(int32_t width, int32_t height) {
  SubtitleImage image;
  image.width = image.canvasWidth = width;
  image.height = image.canvasHeight = height;
  image.bgra.assign(static_cast<size_t>(width) * height * 4, 0);
  return image;
}

void Put(SubtitleImage& image, int32_t x, int32_t y, Bgra colour) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* p = &image.bgra[(static_cast<size_t>(y) * image.width + x) * 4];
  p[0] = colour.b;
  p[1] = colour.g;
  p[2] = colour.r;
  p[3] = colour.a;
}

// A bar of fill with an outline of width 2 around it; shear leans it.
void Bar(SubtitleImage& image, int32_t left, int32_t top, int32_t width, int32_t height, Bgra fill,
         Bgra outline, double shear = 0) {
  for (int32_t y = top - 2; y < top + height + 2; ++y) {
    const int32_t shift = static_cast<int32_t>(shear * (top + height - y));
    for (int32_t x = left - 2; x < left + width + 2; ++x) {
      const bool inside = y >= top && y < top + height && x >= left && x < left + width;
      Put(image, x + shift, y, inside ? fill : outline);
    }
  }
}

constexpr Bgra kWhite{255, 255, 255, 255};
constexpr Bgra kBlack{0, 0, 0, 255};
constexpr Bgra kYellow{0, 255, 255, 255};

size_t Ink(const OcrLineImage& line) {
  size_t count = 0;
  for (uint8_t p : line.pixels) count += p < 128;
  return count;
}

// Rows without ink between the first and the last with ink.
int EmptyRowsInside(const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
  int first = -1, last = -1, empty = 0;
  std::vector<bool> inked(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (pixels[static_cast<size_t>(y) * width + x] < 128) inked[y] = true;
    }
    if (inked[y] && first < 0) first = y;
    if (inked[y]) last = y;
  }
  for (int y = first; y >= 0 && y <= last; ++y) empty += !inked[y];
  return empty;
}
int EmptyRowsInside(const OcrLineImage& line) {
  return EmptyRowsInside(line.pixels, line.width, line.height);
}

TEST(OcrImageTest, TheFillIsTheTextWhicheverColourItHas) {
  for (const bool lightFill : {true, false}) {
    SCOPED_TRACE(lightFill ? "white on black" : "black on white");
    SubtitleImage image = Blank(60, 30);
    // Five strokes 2 wide and 20 high, outlined 2 wide: fill 200 pixels, outline 480.
    for (int32_t k = 0; k < 5; ++k) {
      Bar(image, 5 + 10 * k, 5, 2, 20, lightFill ? kWhite : kBlack, lightFill ? kBlack : kWhite);
    }
    const std::vector<OcrLineImage> lines = TextLinesForOcr(image);
    ASSERT_EQ(lines.size(), 1u);
    // Scaled 2x to 40 rows: the fill's 800 pixels are ink, the outline's are paper.
    EXPECT_NEAR(static_cast<double>(Ink(lines[0])), 800.0, 120.0);
    EXPECT_FALSE(lines[0].italic);
    EXPECT_EQ(lines[0].colour, "");
  }
}

TEST(OcrImageTest, LinesSplitAtEmptyRowsAndAccentsStayWithTheirLine) {
  SubtitleImage image = Blank(80, 80);
  Bar(image, 10, 4, 4, 3, kWhite, kBlack);  // an accent, above the first line's letters
  for (int32_t k = 0; k < 4; ++k) Bar(image, 6 + 12 * k, 12, 3, 20, kWhite, kBlack);
  for (int32_t k = 0; k < 4; ++k) Bar(image, 6 + 12 * k, 50, 3, 20, kYellow, kBlack);
  const std::vector<OcrLineImage> lines = TextLinesForOcr(image);
  ASSERT_EQ(lines.size(), 2u);
  // The first holds accent and letters, with empty rows between them; the
  // second its letters alone.
  EXPECT_GT(EmptyRowsInside(lines[0]), 0);
  EXPECT_EQ(EmptyRowsInside(lines[1]), 0);
  EXPECT_EQ(lines[0].colour, "");
  EXPECT_EQ(lines[1].colour, "yellow");
  EXPECT_EQ(lines[0].height, lines[1].height);
}

// Two lines set close: an accent of the second (the dots of an Ö) lies in
// the rows of the first one's descenders, with no empty row between. It
// goes with the line it is nearer; a comma just under the first line's
// baseline stays there.
TEST(OcrImageTest, AnAccentInTheRowsOfTheLineAboveGoesWithItsOwnLine) {
  const auto draw = [](bool accent) {
    SubtitleImage image = Blank(80, 80);
    for (int32_t k = 0; k < 3; ++k) Bar(image, 6 + 12 * k, 12, 3, 20, kWhite, kBlack);
    Bar(image, 42, 12, 3, 28, kWhite, kBlack);  // a descender, to row 39
    Bar(image, 56, 33, 2, 3, kWhite, kBlack);   // a comma under the baseline (row 32)
    if (accent) Bar(image, 20, 37, 3, 3, kWhite, kBlack);
    for (int32_t k = 0; k < 4; ++k) Bar(image, 6 + 12 * k, 43, 3, 20, kWhite, kBlack);
    return image;
  };
  const std::vector<OcrLineImage> lines = TextLinesForOcr(draw(true));
  const std::vector<OcrLineImage> without = TextLinesForOcr(draw(false));
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(lines[0].pixels, without[0].pixels);  // the comma kept, the accent not there
  EXPECT_GT(EmptyRowsInside(lines[1]), 0);        // the accent above its letters
  EXPECT_EQ(EmptyRowsInside(without[1]), 0);
}

// Each line is also offered at another scale for a second reading of a
// doubtful word: a tall one (HD) smaller, its accent kept apart above its
// letters (averaged, not sampled away); a small one larger.
TEST(OcrImageTest, EachLineIsAlsoOfferedAtAnotherScaleWithItsAccent) {
  struct Case {
    const char* name;
    int32_t letters;  // rows high
    int32_t rows;     // of the line as read first, and at the other scale
    int32_t otherRows;
  };
  // Accent rows 4 to 8 and letters from row 14: the tall line is 10 rows more
  // than its letters, 32 at the other scale; the short one (letters 20, line
  // 30) is scaled to 40 rows, and 60 at the other.
  for (const Case& c : {Case{"tall", 60, 70, 32}, Case{"short", 20, 40, 60}}) {
    SCOPED_TRACE(c.name);
    SubtitleImage image = Blank(120, c.letters + 30);
    Bar(image, 20, 4, 4, 4, kWhite, kBlack);
    for (int32_t k = 0; k < 5; ++k) Bar(image, 6 + 20 * k, 14, 6, c.letters, kWhite, kBlack);
    const std::vector<OcrLineImage> lines = TextLinesForOcr(image);
    ASSERT_EQ(lines.size(), 1u);
    const OcrLineImage& line = lines[0];
    EXPECT_EQ(line.height, c.rows + 20);  // margins of 10
    EXPECT_EQ(line.otherHeight, c.otherRows + 20);
    ASSERT_EQ(line.other.size(), static_cast<size_t>(line.otherWidth) * line.otherHeight);
    EXPECT_GT(EmptyRowsInside(line), 0);
    EXPECT_GT(EmptyRowsInside(line.other, line.otherWidth, line.otherHeight), 0);
  }
}

// A line image (ink 0 on paper 255) of a letter, maybe an apostrophe, and a
// question mark (its hook and dot one above the other).
std::vector<uint8_t> LetterAndQuestionMark(bool apostrophe, int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
  const auto box = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) pixels[static_cast<size_t>(y) * width + x] = 0;
    }
  };
  box(5, 5, 15, 35);  // the letter
  if (apostrophe) box(20, 5, 23, 12);
  box(30, 5, 38, 25);   // the hook
  box(32, 30, 36, 35);  // the dot
  return pixels;
}

TEST(OcrImageTest, AnApostropheReadBeforeAClosingMarkIsKeptOnlyWhereTheImageHasOne) {
  constexpr int32_t kWidth = 45, kHeight = 40;
  const std::vector<uint8_t> plain = LetterAndQuestionMark(false, kWidth, kHeight);
  const std::vector<uint8_t> marked = LetterAndQuestionMark(true, kWidth, kHeight);
  for (const auto& [read, right] : {std::pair<std::string, std::string>{"Abend’?", "Abend?"},
                                    {"Abend'!", "Abend!"},
                                    {"Ja‘?", "Ja?"}}) {
    SCOPED_TRACE(read);
    std::string text = read;
    EXPECT_TRUE(cli::DropUnmarkedApostrophe(plain.data(), kWidth, kHeight, text));
    EXPECT_EQ(text, right);
    text = read;
    EXPECT_FALSE(cli::DropUnmarkedApostrophe(marked.data(), kWidth, kHeight, text));
    EXPECT_EQ(text, read);
  }
  // Only an apostrophe just before the line's closing mark is looked at.
  for (const std::string& read :
       {std::string("Abend?"), std::string("l'a?"), std::string("Sarah's"), std::string("'?")}) {
    std::string text = read;
    EXPECT_FALSE(cli::DropUnmarkedApostrophe(plain.data(), kWidth, kHeight, text)) << read;
    EXPECT_EQ(text, read);
  }
}

// A line image of a word: its first letter's top at firstTop, three small
// letters from row 16 (x-height 14, baseline 30), a comma after them; with
// touching, the last two small letters are one mark.
std::vector<uint8_t> WordOfLetters(int32_t firstTop, bool touching, int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
  const auto box = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) pixels[static_cast<size_t>(y) * width + x] = 0;
    }
  };
  box(4, firstTop, 14, 30);
  box(18, 16, 28, 30);
  box(32, 16, 42, 30);
  box(touching ? 42 : 46, 16, 56, 34);  // a descender (the g of "cosg")
  box(60, 27, 63, 33);                  // the comma
  return pixels;
}

struct CaseOfWordCase {
  const char* name;
  int32_t firstTop;
  bool touching;
  const char* read;
  const char* right;
};

class CaseByHeightTest : public ::testing::TestWithParam<CaseOfWordCase> {};

TEST_P(CaseByHeightTest, TheFirstLettersHeightGivesItsCase) {
  constexpr int32_t kWidth = 70, kHeight = 40;
  const CaseOfWordCase& c = GetParam();
  const std::vector<uint8_t> pixels = WordOfLetters(c.firstTop, c.touching, kWidth, kHeight);
  std::string word = c.read;
  EXPECT_EQ(cli::CaseByHeight(pixels.data(), kWidth, kHeight, {2, 4, 66, 36}, word),
            std::string(c.read) != c.right);
  EXPECT_EQ(word, c.right);
}

const CaseOfWordCase kCaseOfWords[] = {
    {"SmallLetterReadAsCapital", 16, false, "Casg,", "casg,"},
    {"CapitalReadAsSmallLetter", 6, false, "sacg", "Sacg"},
    {"CapitalKept", 6, false, "Casg,", "Casg,"},
    {"SmallLetterKept", 16, false, "oaeg.", "oaeg."},
    // A first letter a little above the others (between the two heights)
    // does not tell.
    {"HeightBetweenKeepsTheWord", 13, false, "Casg", "Casg"},
    // Letters that touch make fewer marks than letters: the box may not be
    // the word's.
    {"TouchingLettersKeepTheWord", 16, true, "Casg", "Casg"},
    // Letters whose capitals differ in shape, ascenders, digits, accents and
    // other punctuation are left to the recogniser.
    {"OtherFirstLetterKept", 16, false, "Aasg", "Aasg"},
    {"AscenderKept", 16, false, "Cabg", "Cabg"},
    {"DigitKept", 16, false, "Ca5g", "Ca5g"},
    {"QuestionMarkKept", 16, false, "Casg?", "Casg?"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CaseByHeightTest, ::testing::ValuesIn(kCaseOfWords),
                         [](const ::testing::TestParamInfo<CaseOfWordCase>& param) {
                           return std::string(param.param.name);
                         });

// A line image of a number of two digits (2 pixels apart) and a unit letter
// gap pixels after them, a full stop after it.
std::vector<uint8_t> NumberAndUnit(int32_t gap, bool touching, int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
  const auto box = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) pixels[static_cast<size_t>(y) * width + x] = 0;
    }
  };
  box(4, 6, 14, 30);
  box(touching ? 14 : 16, 6, 26, 30);
  box(26 + gap, 6, 36 + gap, 30);
  box(40 + gap, 26, 43 + gap, 30);
  return pixels;
}

struct UnitCase {
  const char* name;
  int32_t gap;
  bool touching;
  const char* read;
  const char* number;  // what stays of the word
  const char* unit;    // "" when it is not split
};

class SpaceBeforeUnitTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(SpaceBeforeUnitTest, TheImageTellsWhetherANumberAndItsUnitAreApart) {
  constexpr int32_t kWidth = 70, kHeight = 36;
  constexpr int32_t kWordGap = 12;
  const UnitCase& c = GetParam();
  const std::vector<uint8_t> pixels = NumberAndUnit(c.gap, c.touching, kWidth, kHeight);
  std::string word = c.read, unit;
  EXPECT_EQ(cli::SpaceBeforeUnit(pixels.data(), kWidth, kHeight, {2, 2, 46 + c.gap, 34}, kWordGap,
                                 word, unit),
            *c.unit != '\0');
  EXPECT_EQ(word, c.number);
  EXPECT_EQ(unit, c.unit);
}

const UnitCase kUnits[] = {
    {"ApartAsWideAsWordsSplit", 12, false, "20h.", "20", "h."},
    {"ApartHalfAWordGapSplit", 6, false, "20h", "20", "h"},
    {"CloseAsLettersKept", 2, false, "20h.", "20h.", ""},
    // Digits that touch make fewer marks than characters.
    {"TouchingDigitsKept", 12, true, "20h.", "20h.", ""},
    {"ACharacterMoreThanMarksKept", 12, false, "2h.", "2h.", ""},
    {"NotANumberAndUnitKept", 12, false, "a0h", "a0h", ""},
    {"DigitsAfterTheUnitKept", 12, false, "20h3", "20h3", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpaceBeforeUnitTest, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<UnitCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(OcrImageTest, LeaningStrokesAreItalicAndSetUpright) {
  for (const double shear : {0.0, 0.2}) {
    SCOPED_TRACE(shear);
    SubtitleImage image = Blank(90, 34);
    for (int32_t k = 0; k < 6; ++k) Bar(image, 6 + 12 * k, 6, 3, 22, kWhite, kBlack, shear);
    const std::vector<OcrLineImage> lines = TextLinesForOcr(image);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].italic, shear > 0);
    // Italic lines come as drawn too, for a second reading.
    EXPECT_EQ(lines[0].drawn.empty(), shear == 0);
    if (shear > 0) {
      EXPECT_EQ(lines[0].drawn.size(), static_cast<size_t>(lines[0].drawnWidth) * lines[0].height);
    }
  }
}

TEST(OcrImageTest, NothingVisibleGivesNoLine) {
  EXPECT_TRUE(TextLinesForOcr(Blank(20, 10)).empty());
  SubtitleImage cut = Blank(20, 10);
  cut.bgra.resize(10);  // shorter than its size says
  EXPECT_TRUE(TextLinesForOcr(cut).empty());
}

struct ColourCase {
  const char* name;
  int red, green, blue;
  const char* expected;
};

class ColourNameTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourNameTest, NamesClearHuesOnly) {
  const ColourCase& c = GetParam();
  EXPECT_EQ(cli::ColourName(c.red, c.green, c.blue), c.expected);
}

const ColourCase kColours[] = {
    {"White", 255, 255, 255, ""},      {"Grey", 128, 128, 128, ""},
    {"OffWhite", 235, 235, 220, ""},   {"Black", 10, 10, 10, ""},
    {"Yellow", 255, 255, 0, "yellow"}, {"PaleYellow", 230, 230, 90, "yellow"},
    {"Cyan", 0, 255, 255, "cyan"},     {"Green", 0, 255, 0, "green"},
    {"Red", 255, 0, 0, "red"},         {"Magenta", 255, 0, 255, "magenta"},
    {"Blue", 40, 40, 255, "blue"},
};

INSTANTIATE_TEST_SUITE_P(Colours, ColourNameTest, ::testing::ValuesIn(kColours),
                         [](const ::testing::TestParamInfo<ColourCase>& param) {
                           return std::string(param.param.name);
                         });

// A line image of letters drawn from a plan: 'x' a small letter (rows 16 to
// 30), 'T' a tall one (6 to 30), each 10 pixels wide and 4 apart, with the
// digit after it the number of marks (3 by 3) above it, or '/' and '\\' an
// acute and a grave (leaning 4 rows), '~' a tilde, '%' an accent broken in
// two pieces (over small letters); '_' a gap of a letter, '-' a dash of
// the given length on the middle of the small letters.
std::vector<uint8_t> Drawn(const std::string& plan, int32_t dash, int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
  const auto box = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right && x < width; ++x)
        pixels[static_cast<size_t>(y) * width + x] = 0;
    }
  };
  int32_t x = 4;
  for (size_t i = 0; i < plan.size(); ++i) {
    const char c = plan[i];
    if (c == '-') {
      box(x, 21, x + dash, 24);
      x += dash + 4;
      continue;
    }
    if (c == '_') {
      x += 14;
      continue;
    }
    const int32_t top = c == 'T' ? 6 : 16;
    box(x, top, x + 10, 30);
    const char after = i + 1 < plan.size() ? plan[i + 1] : ' ';
    if (after == '/' || after == '\\') {
      ++i;
      for (int32_t r = 0; r < 4; ++r) {
        const int32_t left = after == '/' ? x + 6 - r : x + 1 + r;
        box(left, top - 5 + r, left + 3, top - 4 + r);
      }
    }
    if (after == '~') {  // a tilde: wide and flat
      ++i;
      box(x + 1, top - 5, x + 9, top - 3);
    }
    if (after == '%') {  // an accent broken in two, one piece over the other
      ++i;
      box(x + 3, top - 8, x + 6, top - 6);
      box(x + 4, top - 4, x + 7, top - 3);
    }
    const int marks = after >= '0' && after <= '9' ? plan[++i] - '0' : 0;
    if (marks == 1) box(x + 3, top - 6, x + 6, top - 3);
    if (marks == 2) {
      box(x + 1, top - 6, x + 4, top - 3);
      box(x + 6, top - 6, x + 9, top - 3);
    }
    x += 14;
  }
  return pixels;
}

struct DashCase {
  const char* name;
  const char* read;
  int32_t length;
  int32_t xHeight;
  const char* right;
};

class DashByLengthTest : public ::testing::TestWithParam<DashCase> {};

TEST_P(DashByLengthTest, ADashIsAsLongAsTheImageShowsIt) {
  constexpr int32_t kWidth = 60, kHeight = 36;
  const DashCase& c = GetParam();
  const std::vector<uint8_t> pixels = Drawn("-", c.length, kWidth, kHeight);
  std::string word = c.read;
  EXPECT_EQ(
      cli::DashByLength(pixels.data(), kWidth, kHeight, {2, 18, 8 + c.length, 27}, c.xHeight, word),
      std::string(c.read) != c.right);
  EXPECT_EQ(word, c.right);
}

// A hyphen is about half the x-height long, an en dash two thirds (SD
// DejaVu Sans Bold) to nine tenths, an em dash nearly twice.
const DashCase kDashes[] = {
    {"HyphenKept", "-", 7, 14, "-"},
    {"EnDash", "-", 13, 14, "\xE2\x80\x93"},
    {"ShortEnDash", "-", 9, 14, "\xE2\x80\x93"},
    {"EmDash", "-", 25, 14, "\xE2\x80\x94"},
    // Must not fire: no x-height known, another word, a mark not much wider
    // than high.
    {"NoXHeightKept", "-", 13, 0, "-"},
    {"OtherWordKept", "a", 13, 14, "a"},
    {"ShortMarkKept", "-", 5, 4, "-"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DashByLengthTest, ::testing::ValuesIn(kDashes),
                         [](const ::testing::TestParamInfo<DashCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(OcrImageTest, TheXHeightIsThatOfSmallLettersOfPlainWords) {
  constexpr int32_t kWidth = 140, kHeight = 36;
  // "Tax" (T tall); "in" by its n, the i's dot and stem its own two marks
  // ("61,7 % – ein Tiefstand." has no word without an i). Tells nothing: a
  // dot where the reading has none over that letter, more letters than marks.
  const std::vector<uint8_t> pixels = Drawn("Txx_x1x", 0, kWidth, kHeight);
  EXPECT_EQ(cli::XHeightOf(pixels.data(), kWidth, kHeight, {{2, 2, 46, 34}}, {"Tax,"}), 14);
  EXPECT_EQ(cli::XHeightOf(pixels.data(), kWidth, kHeight, {{58, 2, 88, 34}}, {"in"}), 14);
  EXPECT_EQ(cli::XHeightOf(pixels.data(), kWidth, kHeight, {{58, 2, 88, 34}}, {"ni"}), 0);
  EXPECT_EQ(cli::XHeightOf(pixels.data(), kWidth, kHeight, {{58, 2, 88, 34}}, {"an"}), 0);
  EXPECT_EQ(cli::XHeightOf(pixels.data(), kWidth, kHeight, {{2, 2, 46, 34}}, {"Taxe"}), 0);
  EXPECT_EQ(cli::XHeightOf(pixels.data(), kWidth, kHeight, {{2, 2, 46, 34}}, {"Ta"}), 0);
}

struct PlainCase {
  const char* name;
  const char* plan;
  int32_t boxTop;
  const char* read;
  int32_t xHeight;
  const char* right;
};

class PlainByMarksTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainByMarksTest, ALoneAWithoutAMarkAboveIsNoPreposition) {
  constexpr int32_t kWidth = 30, kHeight = 36;
  const PlainCase& c = GetParam();
  const std::vector<uint8_t> pixels = Drawn(c.plan, 0, kWidth, kHeight);
  std::string word = c.read;
  EXPECT_EQ(
      cli::PlainByMarks(pixels.data(), kWidth, kHeight, {2, c.boxTop, 16, 34}, c.xHeight, word),
      std::string(c.read) != c.right);
  EXPECT_EQ(word, c.right);
}

const PlainCase kPlain[] = {
    {"NoMarkOverTheA", "x", 0, "\xC3\xA0", 14, "a"},
    // Must not fire: a grave in the box or just above it (a box that left
    // it out), a mark as tall as a letter with an ascender (an accent that
    // touches), no x-height known, another word.
    {"GraveKept", "x\\", 0, "\xC3\xA0", 14, "\xC3\xA0"},
    {"GraveAboveTheBoxKept", "x\\", 16, "\xC3\xA0", 14, "\xC3\xA0"},
    {"TallMarkKept", "T", 0, "\xC3\xA0", 14, "\xC3\xA0"},
    {"NoXHeightKept", "x", 0, "\xC3\xA0", 0, "\xC3\xA0"},
    {"OtherWordKept", "x", 0, "a", 14, "a"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlainByMarksTest, ::testing::ValuesIn(kPlain),
                         [](const ::testing::TestParamInfo<PlainCase>& param) {
                           return std::string(param.param.name);
                         });

// A mark high before a tall letter: 'o' a ring, '*' a filled square, '"' two
// bars (a quote); then the letter (rows 6 to 30).
std::vector<uint8_t> MarkAndLetter(char mark, int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
  const auto box = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = left; x < right; ++x) pixels[static_cast<size_t>(y) * width + x] = 0;
    }
  };
  if (mark == '"') {
    box(4, 6, 6, 12);
    box(9, 6, 11, 12);
  } else {
    box(4, 6, 12, 14);
    if (mark == 'o') box(6, 8, 10, 12);  // (cleared below)
  }
  if (mark == 'o') {
    for (int32_t y = 8; y < 12; ++y) {
      for (int32_t x = 6; x < 10; ++x) pixels[static_cast<size_t>(y) * width + x] = 255;
    }
  }
  box(16, 6, 28, 30);
  return pixels;
}

struct DegreeCase {
  const char* name;
  char mark;
  const char* read;
  const char* right;
};

class DegreeByMarksTest : public ::testing::TestWithParam<DegreeCase> {};

TEST_P(DegreeByMarksTest, ARingBeforeCIsADegreeSign) {
  constexpr int32_t kWidth = 40, kHeight = 36;
  const DegreeCase& c = GetParam();
  const std::vector<uint8_t> pixels = MarkAndLetter(c.mark, kWidth, kHeight);
  std::string word = c.read;
  EXPECT_EQ(cli::DegreeByMarks(pixels.data(), kWidth, kHeight, {2, 2, 30, 34}, word),
            std::string(c.read) != c.right);
  EXPECT_EQ(word, c.right);
}

const DegreeCase kDegrees[] = {
    {"CurlyQuote", 'o',
     "\xE2\x80\x9C"
     "C",
     "\xC2\xB0"
     "C"},
    {"StraightQuoteWithFullStop", 'o', "\"C.",
     "\xC2\xB0"
     "C."},
    {"Fahrenheit", 'o', "*F",
     "\xC2\xB0"
     "F"},
    // Must not fire: a quote's two marks, a filled mark (no hole), another
    // letter, a degree sign already.
    {"QuoteKept", '"',
     "\xE2\x80\x9C"
     "C",
     "\xE2\x80\x9C"
     "C"},
    {"FilledMarkKept", '*',
     "\xE2\x80\x9C"
     "C",
     "\xE2\x80\x9C"
     "C"},
    {"OtherLetterKept", 'o',
     "\xE2\x80\x9C"
     "A",
     "\xE2\x80\x9C"
     "A"},
    {"DegreeKept", 'o',
     "\xC2\xB0"
     "C",
     "\xC2\xB0"
     "C"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DegreeByMarksTest, ::testing::ValuesIn(kDegrees),
                         [](const ::testing::TestParamInfo<DegreeCase>& param) {
                           return std::string(param.param.name);
                         });

struct AccentCase {
  const char* name;
  const char* plan;
  const char* read;
  const char* right;
};

class AccentsByMarksTest : public ::testing::TestWithParam<AccentCase> {};

TEST_P(AccentsByMarksTest, MarksAboveTheLettersAreThoseOfTheReading) {
  constexpr int32_t kWidth = 120, kHeight = 36;
  const AccentCase& c = GetParam();
  const std::vector<uint8_t> pixels = Drawn(c.plan, 0, kWidth, kHeight);
  std::string word = c.read;
  EXPECT_EQ(cli::AccentsByMarks(pixels.data(), kWidth, kHeight, {2, 0, 116, 34}, word),
            std::string(c.read) != c.right);
  EXPECT_EQ(word, c.right);
}

const AccentCase kAccents[] = {
    // Data without ë or ü reads the letter plain, or with one mark.
    {"TwoMarksOverAnAcuteE", "Txx2", "Zoé", "Zoë"},
    {"TwoMarksOverAPlainU", "Tx2xx1xx", "Zurich", "Zürich"},
    {"TwoMarksWithPunctuation", "Tx2xx1xx", "\"Zurich,", "\"Zürich,"},
    {"AcuteOverACapitalE", "T/xxxx1x", "Elodie", "\xC3\x89lodie"},
    {"GraveOverACapitalE", "T\\xx", "Eve", "\xC3\x88ve"},
    {"GraveOverASmallE", "Txxx\\xxx", "Lefevre", "Lef\xC3\xA8vre"},
    {"AcuteOverASmallE", "Txxx/", "Cafe", "Caf\xC3\xA9"},
    {"TildeOverAnN", "Tx/x~xx", "N\xC3\xBAnez",
     "N\xC3\xBA\xC3\xB1"
     "ez"},
    // Must not fire: the reading's marks are the image's; a mark over a
    // capital that does not lean (a circumflex, a ring); a letter whose dot
    // the image lacks; fewer marks than letters (touching); two marks over a
    // consonant, or one above the other (a serif grave the threshold broke:
    // "à" is no "ä"); digits.
    {"ReadingAsShownKept", "Txx2", "Zoë", "Zoë"},
    {"OneMarkOverAcuteKept", "Txx1", "Zoé", "Zoé"},
    {"UprightMarkOverACapitalKept", "T1xxxx1x", "Elodie", "Elodie"},
    {"ImageDisagreesElsewhereKept", "Tx2xxxx", "Zurich", "Zurich"},
    {"FewerMarksThanLettersKept", "Tx2xx1x", "Zurich", "Zurich"},
    {"TwoMarksOverAConsonantKept", "Tx2x", "Zrx", "Zrx"},
    {"DotOverAnNKept", "Tx/x1xx", "N\xC3\xBAnez", "N\xC3\xBAnez"},
    {"TildeOverAnotherLetterKept", "Tx~x", "Zrx", "Zrx"},
    // Small letters: the piece of a serif a's hook the threshold cut off
    // stands over it and leans too ("a" is no "á").
    {"LeaningMarkOverASmallLetterKept", "x\\", "a", "a"},
    {"AccentInTwoPiecesIsNoDiaeresis", "x%", "\xC3\xA0", "\xC3\xA0"},
    {"DigitsKept", "Tx2x", "Z9x", "Z9x"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AccentsByMarksTest, ::testing::ValuesIn(kAccents),
                         [](const ::testing::TestParamInfo<AccentCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace velmora::testing
