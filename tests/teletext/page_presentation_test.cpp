// What a subtitle page shows: boxes (also inside boxes), colours,
// backgrounds, double height, conceal, mosaics, damaged characters.
#include <gtest/gtest.h>

#include "cue_text.h"

namespace velmora::testing {
namespace {

using teletext::CTeletextDecoder;
using teletext::TeletextCue;

// An empty text also stands for no cue at all, since ShowRows fills it only when the decoder hands
// one out.
struct Shown {
  std::string text;
  TeletextCue cue;
};

// Sends one page through a fresh decoder and keeps its first cue. The flush at 10000 ms ends a
// page still on screen, so its cue is complete before NextCue asks for it. With subtitle false the
// page is announced to the decoder instead, while its header goes out without the subtitle bit.
Shown ShowRows(const std::vector<TtxRowSpec>& rows, bool subtitle = true) {
  TtxPage page;
  page.bits.subtitle = subtitle;
  page.rows = rows;
  auto decoder = std::make_unique<CTeletextDecoder>();
  if (!subtitle) decoder->Announce(8, 0x88, 2, "eng");
  Shown shown;
  for (const TtxField& field : TeletextFields({page})) {
    decoder->Feed(field.field.data(), static_cast<int32_t>(field.field.size()), field.timeMs, 0,
                  false);
  }
  decoder->Flush(10000);
  if (decoder->NextCue(shown.cue)) shown.text = CueText(shown.cue.text);
  return shown;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) Append(out, part);
  return out;
}

struct BoxCase {
  const char* description;
  Bytes row;
  std::string expected;
};

// Control codes fill a cell each, and CueText turns the cells between two spans into spaces. In
// BoxInsideBox the space after "one" and two start codes make three; in
// BoxClosingInsideBoxKeepsTheRow three end codes, the three cells of " x " and two start codes
// make eight. Spaces at the end of a span are dropped, hence "open" without its blank.
const BoxCase kBoxCases[] = {
    {"TextOutsideBoxesIsNotShown",
     Concat({Codes("hidden "), {0x0B, 0x0B}, Codes("shown"), {0x0A, 0x0A}, Codes(" gone")}),
     "shown"},
    {"BoxInsideBox",
     Concat({{0x0B, 0x0B}, Codes("one "), {0x0B, 0x0B}, Codes("two"), {0x0A, 0x0A}}), "one   two"},
    {"BoxClosingInsideBoxKeepsTheRow",
     Concat({{0x0B, 0x0B},
             Codes("first"),
             {0x0A, 0x0A, 0x0A},
             Codes(" x "),
             {0x0B, 0x0B},
             Codes("second"),
             {0x0A}}),
     "first        second"},
    {"SingleStartBoxOpensTheBox", Concat({{0x0B}, Codes("once"), {0x0A}}), "once"},
    {"EndBoxWithoutStartBox", Concat({{0x0A}, Codes("never")}), ""},
    {"MosaicsAreNotText",
     Concat({{0x0B, 0x0B}, Codes("ab"), {0x17}, Codes("+,"), {0x07}, Codes("cd")}), "ab    cd"},
    {"MosaicBlastThroughLettersAreText", Concat({{0x0B, 0x0B, 0x17}, Codes("ABC")}), "ABC"},
    {"ConcealedTextIsHidden", Concat({{0x0B, 0x0B}, Codes("open "), {0x18}, Codes("secret")}),
     "open"},
};

class Boxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(Boxes, SubtitlePageShowsWhatLiesInsideBoxes) {
  const Shown shown = ShowRows({{20, GetParam().row}});
  EXPECT_EQ(shown.text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Teletext, Boxes, ::testing::ValuesIn(kBoxCases), CaseName<BoxCase>);

// The cyan code 0x06 ends the concealing begun by 0x18, so "b" stays hidden and "c" shows in a
// span of its own.
TEST(Presentation, ConcealEndsAtAColourChange) {
  const Shown shown = ShowRows(
      {{20, Concat({{0x0B, 0x0B}, Codes("a "), {0x18}, Codes("b "), {0x06}, Codes("c")})}});
  ASSERT_EQ(shown.cue.text.spanCount, 2);
  EXPECT_EQ(SpanUtf8(shown.cue.text, 0), "a");
  EXPECT_EQ(SpanUtf8(shown.cue.text, 1), "c");
  EXPECT_EQ(shown.cue.text.spans[1].foreground, teletext::kCyan);
}

// 0x1D takes the current foreground as background, so blue has to be set before it and cyan after
// it. The three codes sit in columns 6 to 8, which puts "there" at column 9.
TEST(Presentation, ColoursBackgroundsAndPlacesMakeSpans) {
  // yellow "Hi", then new background (blue on blue text), then cyan on blue.
  const Shown shown = ShowRows(
      {{21, Concat({{0x03, 0x0B, 0x0B}, Codes("Hi "), {0x04, 0x1D, 0x06}, Codes("there")})},
       {23, BoxedRow("Bye", teletext::kGreen)}});
  EXPECT_EQ(shown.text, "Hi    there\nBye");
  ASSERT_EQ(shown.cue.text.spanCount, 3);
  const auto& spans = shown.cue.text.spans;
  EXPECT_EQ(spans[0].foreground, teletext::kYellow);
  EXPECT_EQ(spans[0].background, teletext::kBlack);
  EXPECT_EQ(spans[0].row, 21);
  EXPECT_EQ(spans[0].column, 3);
  EXPECT_EQ(spans[1].foreground, teletext::kCyan);
  EXPECT_EQ(spans[1].background, teletext::kBlue);
  EXPECT_EQ(spans[1].column, 9);
  EXPECT_EQ(spans[2].foreground, teletext::kGreen);
  EXPECT_EQ(spans[2].row, 23);
}

// Row 21 is sent but lies under the lower half of row 20, so its text must not appear. CueText
// breaks the line once per change of row, so the skipped row leaves no blank line.
TEST(Presentation, DoubleHeightCoversTheRowBelow) {
  const Shown shown = ShowRows({{20, BoxedRow("Tall", 7, /*doubleHeight=*/true)},
                                {21, BoxedRow("under the tall row")},
                                {22, BoxedRow("normal")}});
  EXPECT_EQ(shown.text, "Tall\nnormal");
  ASSERT_EQ(shown.cue.text.spanCount, 2);
  EXPECT_TRUE(shown.cue.text.spans[0].doubleHeight);
  EXPECT_FALSE(shown.cue.text.spans[1].doubleHeight);
}

// The row is boxed as in the other tests, so the empty result comes from the missing subtitle bit
// and not from missing boxes.
TEST(Presentation, PageWithoutC6GivesNoCueEvenWhenAnnouncedAsSubtitles) {
  const Shown shown = ShowRows({{20, BoxedRow("index page")}}, /*subtitle=*/false);
  EXPECT_EQ(shown.text, "");
}

}  // namespace
}  // namespace velmora::testing
