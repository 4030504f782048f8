// Object data decoding: pixel depths against CLUT sizes, run codes, map
// tables and the placement of lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_fixture.h"

namespace velmora::testing {
namespace {

using dvbsub::CSubtitleDecoder;

constexpr uint32_t kClear = 0;
constexpr uint32_t kWhite = Argb(255, 255, 255, 255);
constexpr uint32_t kBlack = Argb(255, 0, 0, 0);
constexpr uint32_t kGrey = Argb(255, 128, 128, 128);

// Page region 1 at (10, 20), 320 x 10; object 1 at (3, 4) in it; CLUT id 9.
std::vector<Bytes> Composition(uint8_t depth,
                               std::vector<RegionObjectEntry> objects = {{.objectId = 1,
                                                                          .horizontalPosition = 3,
                                                                          .verticalPosition = 4}}) {
  RegionComposition region;
  region.regionId = 1;
  region.width = 320;
  region.height = 10;
  region.depth = depth;
  region.clutId = 9;
  region.objects = std::move(objects);
  return {PageCompositionSegment(kPage, 5, 0, 0, {{1, 10, 20}}),
          RegionCompositionSegment(kPage, region)};
}

struct DepthCase {
  std::string description;
  uint8_t depth;  // selects the default CLUT of 4, 16 or 256 entries
  int bits;
  std::vector<uint8_t> codes;
  std::vector<uint32_t> expected;
};

class PixelDepthTest : public ::testing::TestWithParam<DepthCase> {};

// Two lines: the codes on the top field, reversed on the bottom field.
TEST_P(PixelDepthTest, DrawsDefaultClutColours) {
  const DepthCase& c = GetParam();
  CSubtitleDecoder decoder;
  FeedAll(decoder, Composition(c.depth));
  const std::vector<uint8_t> reversed(c.codes.rbegin(), c.codes.rend());
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, c.bits, {c.codes, reversed})),
            dvbsub::ObjectProcessed);

  Image expected(720, 576);
  expected.Row(13, 24, c.expected);
  expected.Row(13, 25, std::vector<uint32_t>(c.expected.rbegin(), c.expected.rend()));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

const DepthCase kDepthCases[] = {
    {"TwoBitInto4",
     1,
     2,
     {0, 1, 2, 3, 3, 3, 3},
     {kClear, kWhite, kBlack, kGrey, kGrey, kGrey, kGrey}},
    {"TwoBitInto16", 2, 2, {1, 2, 3}, {kWhite, kBlack, kGrey}},
    {"TwoBitInto256", 3, 2, {1, 2, 3, 0}, {kWhite, kBlack, kGrey, kClear}},
    {"FourBitInto4", 1, 4, {0xB, 0x8, 0x3}, {kGrey, kBlack, kWhite}},
    {"FourBitInto16",
     2,
     4,
     {1, 7, 8, 0xF, 0, 0, 0, 2},
     {Argb(255, 255, 0, 0), kWhite, kBlack, kGrey, kClear, kClear, kClear, Argb(255, 0, 255, 0)}},
    {"FourBitInto256", 3, 4, {1, 8}, {Argb(255, 255, 0, 0), kBlack}},
    {"EightBitInto4", 1, 8, {0x9C}, {kGrey}},
    {"EightBitInto16", 2, 8, {0x9C}, {Argb(255, 128, 0, 0)}},
    {"EightBitInto256",
     3,
     8,
     {0x07, 0x0F, 0x77, 0x80, 0x88, 0xDD, 0xFF, 0x00},
     {Argb(64, 255, 255, 255), Argb(128, 85, 85, 85), kWhite, Argb(255, 127, 127, 127), kBlack,
      Argb(255, 128, 0, 128), kGrey, kClear}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PixelDepthTest, ::testing::ValuesIn(kDepthCases),
                         CaseName<DepthCase>);

// Runs of every length class, each checked pixel by pixel.
struct RunCase {
  std::string description;
  int bits;
  uint8_t depth;
  uint8_t code;
  int count;
  uint32_t colour;
};

class RunLengthTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunLengthTest, DrawsTheWholeRunThenTheMarker) {
  const RunCase& c = GetParam();
  CSubtitleDecoder decoder;
  FeedAll(decoder, Composition(c.depth));
  std::vector<uint8_t> line(static_cast<size_t>(c.count), c.code);
  line.push_back(1);  // a marker pixel right after the run
  Feed(decoder, ObjectDataFromPixels(kPage, 1, c.bits, {line}));

  Image expected(720, 576);
  // A single row leaves the bottom field empty: the top field is drawn twice.
  expected.Fill(13, 24, c.count, 2, c.colour);
  // Code 1: white in the 4-entry default and, through the 2-bit map, in the
  // 16-entry one; red in the 16-entry one as a 4-bit code; translucent red
  // as an 8-bit code.
  uint32_t marker = kWhite;
  if (c.bits == 4) marker = Argb(255, 255, 0, 0);
  if (c.bits == 8) marker = Argb(64, 255, 0, 0);
  expected.Fill(13 + c.count, 24, 1, 2, marker);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

const RunCase kRunCases[] = {
    {"TwoBitOneZero", 2, 1, 0, 1, kClear},     {"TwoBitTwoZeros", 2, 1, 0, 2, kClear},
    {"TwoBitTen", 2, 1, 2, 10, kBlack},        {"TwoBitEleven", 2, 1, 2, 11, kBlack},
    {"TwoBitTwentySeven", 2, 1, 3, 27, kGrey}, {"TwoBitTwentyEight", 2, 1, 3, 28, kGrey},
    {"TwoBit284", 2, 1, 2, 284, kBlack},       {"TwoBit300", 2, 1, 2, 300, kBlack},
    {"FourBitZeroNine", 4, 2, 0, 9, kClear},   {"FourBitSeven", 4, 2, 8, 7, kBlack},
    {"FourBitEight", 4, 2, 8, 8, kBlack},      {"FourBitTwentyFour", 4, 2, 15, 24, kGrey},
    {"FourBit280", 4, 2, 15, 280, kGrey},      {"FourBitZero300", 4, 2, 0, 300, kClear},
    {"EightBitZero127", 8, 3, 0, 127, kClear}, {"EightBit127", 8, 3, 0x88, 127, kBlack},
    {"EightBit200", 8, 3, 0x88, 200, kBlack},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunLengthTest, ::testing::ValuesIn(kRunCases), CaseName<RunCase>);

// Fields written by hand, decoded into one object of the 16-entry default.
struct FieldCase {
  std::string description;
  uint8_t depth;
  Bytes top;
  Bytes bottom;
  // Expected rows of the object, from object line 0.
  std::vector<std::vector<uint32_t>> rows;
};

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, DecodesField) {
  const FieldCase& c = GetParam();
  CSubtitleDecoder decoder;
  FeedAll(decoder, Composition(c.depth));
  EXPECT_EQ(Feed(decoder, ObjectDataSegment(
                              kPage, {.objectId = 1, .topField = c.top, .bottomField = c.bottom})),
            dvbsub::ObjectProcessed);
  Image expected(720, 576);
  for (size_t i = 0; i < c.rows.size(); ++i)
    expected.Row(13, 24 + static_cast<int32_t>(i), c.rows[i]);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

constexpr uint32_t kRed = Argb(255, 255, 0, 0);
constexpr uint32_t kGreen = Argb(255, 0, 255, 0);
constexpr uint32_t kBlue = Argb(255, 0, 0, 255);
constexpr uint32_t kHalfRed = Argb(255, 128, 0, 0);

const FieldCase kFieldCases[] = {
    {"BottomLengthZeroRepeatsTop",
     2,
     EncodeFieldLines(4, {{1, 2}}),
     {},
     {{kRed, kGreen}, {kRed, kGreen}}},
    {"TopAndBottomInterleave",
     2,
     EncodeFieldLines(4, {{1}, {2}}),
     EncodeFieldLines(4, {{4}, {7}}),
     {{kRed}, {kBlue}, {kGreen}, {kWhite}}},
    {"NoOpDataTypeSkipped",
     2,
     Join({{0x00}, PixelCodeString(4, {1}), {0x00, 0xF0}}),
     {},
     {{kRed}, {kRed}}},
    {"UnknownDataTypeEndsField",
     2,
     Join({EncodeFieldLines(4, {{1}}), {0x55}, EncodeFieldLines(4, {{2}})}),
     Join({EncodeFieldLines(4, {{4}})}),
     {{kRed}, {kBlue}}},
    {"LineWithoutEndCodeNotDrawn",
     2,
     PixelCodeString(4, {1, 1}),
     EncodeFieldLines(4, {{2}}),
     {{}, {kGreen}}},
    {"TwoStringsOnOneLine",
     2,
     Join({PixelCodeString(4, {1}), PixelCodeString(2, {1}), PixelCodeString(8, {0x40}), {0xF0}}),
     EncodeFieldLines(4, {{}}),
     {{kRed, kWhite, Argb(255, 0, 0, 255)}}},
    {"MapTableMovesNeitherXNorLine",
     2,
     Join({PixelCodeString(2, {1}),
           MapTable2To4({1, 2, 4, 9}),
           PixelCodeString(2, {0, 1, 2, 3}),
           {0xF0}}),
     EncodeFieldLines(2, {{3}}),
     // The loaded map also holds for the bottom field.
     {{kWhite, kRed, kGreen, kBlue, kHalfRed}, {kHalfRed}}},
    {"MapTable2To8",
     3,
     Join({MapTable2To8({0x13, 0x61, 0x80, 0x88}), PixelCodeString(2, {0, 1, 2, 3}), {0xF0}}),
     EncodeFieldLines(2, {{}}),
     {{Argb(255, 255, 85, 0), Argb(255, 85, 170, 170), Argb(255, 127, 127, 127), kBlack}}},
    {"MapTable4To8",
     3,
     Join({MapTable4To8({0x88, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x61}),
           PixelCodeString(4, {0, 1, 0xF, 2}),
           {0xF0}}),
     EncodeFieldLines(4, {{}}),
     {{kBlack, Argb(255, 255, 85, 0), Argb(255, 85, 170, 170), kClear}}},
    {"TruncatedMapTableIgnored",
     2,
     Join({PixelCodeString(2, {1}), {0xF0}, {0x20, 0x12}}),
     EncodeFieldLines(2, {{1}}),
     {{kWhite}, {kWhite}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FieldTest, ::testing::ValuesIn(kFieldCases), CaseName<FieldCase>);

TEST(ObjectDataTest, MapsStartAgainFromDefaultsInEachObjectSegment) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, Composition(2));
  Feed(decoder,
       ObjectDataSegment(
           kPage, {.objectId = 1,
                   .topField = Join({MapTable2To4({1, 2, 4, 9}), EncodeFieldLines(2, {{3}})}),
                   .bottomField = EncodeFieldLines(2, {{3}})}));
  Feed(decoder,
       ObjectDataSegment(kPage, {.objectId = 1,
                                 .topField = Join({{0xF0}, EncodeFieldLines(2, {{}, {3}})}),
                                 .bottomField = EncodeFieldLines(2, {{}})}));
  Image expected(720, 576);
  expected.Set(13, 24, kHalfRed);
  expected.Set(13, 25, kHalfRed);
  expected.Set(13, 28, kGrey);  // line 4, default map: 3 -> 15
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

TEST(ObjectDataTest, ObjectListedTwiceIsDrawnAtBothPositions) {
  CSubtitleDecoder decoder;
  FeedAll(decoder,
          Composition(2, {{.objectId = 1, .horizontalPosition = 3, .verticalPosition = 4},
                          {.objectId = 7, .horizontalPosition = 50, .verticalPosition = 0},
                          {.objectId = 1, .horizontalPosition = 30, .verticalPosition = 6}}));
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1, 2}}));
  Image expected(720, 576);
  for (int32_t row : {24, 25}) expected.Row(13, row, {kRed, kGreen});
  for (int32_t row : {26, 27}) expected.Row(40, row, {kRed, kGreen});
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

TEST(ObjectDataTest, ObjectInTwoRegionsIsDrawnInTheLaterSlotOnly) {
  CSubtitleDecoder decoder;
  RegionComposition first{.regionId = 1, .width = 10, .height = 10, .depth = 2, .clutId = 9};
  first.objects = {{.objectId = 1, .horizontalPosition = 0, .verticalPosition = 0}};
  RegionComposition second = first;
  second.regionId = 2;
  FeedAll(decoder,
          {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}, {2, 100, 100}}),
           RegionCompositionSegment(kPage, first), RegionCompositionSegment(kPage, second)});
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}}));
  Image expected(720, 576);
  expected.Fill(100, 100, 1, 2, kRed);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

TEST(ObjectDataTest, LineIsCutAtTheCanvasEdgeAndTheRestReadAsDataTypes) {
  CSubtitleDecoder decoder;
  // A 720 x 576 display definition: the canvas does not grow, its edge cuts.
  Feed(decoder, DisplayDefinitionSegment(kPage, 0, 719, 575));
  RegionComposition region{.regionId = 1, .width = 40, .height = 4, .depth = 2, .clutId = 9};
  region.objects = {{.objectId = 1, .horizontalPosition = 0, .verticalPosition = 0}};
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 700, 0}}),
                    RegionCompositionSegment(kPage, region)});
  // 40 single codes from column 700: 20 fit. A single 2-bit string of 740
  // pixels is cut at x = 720; the remaining codes are then read as data
  // types, so what follows a cut depends on them: here a line of one
  // 4-bit 0xF0 pixel ends the field's first line.
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {std::vector<uint8_t>(40, 2)}));
  Image expected(720, 576);
  expected.Fill(700, 0, 20, 2, kGreen);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));

  // 730 pixels of code 1 as 8-bit singles from column 0: the string stops at
  // 720 and the next bytes (code 0x01) are an unknown data type, ending the
  // field before its end-of-line code, so nothing is drawn for it.
  CSubtitleDecoder second;
  RegionComposition wide{.regionId = 1, .width = 720, .height = 4, .depth = 3, .clutId = 9};
  wide.objects = {{.objectId = 1, .horizontalPosition = 0, .verticalPosition = 0}};
  FeedAll(second, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}),
                   RegionCompositionSegment(kPage, wide)});
  Bytes top{0x12};
  top.insert(top.end(), 730, 0x01);
  top.insert(top.end(), {0x00, 0x00, 0xF0});
  Feed(second,
       ObjectDataSegment(
           kPage, {.objectId = 1, .topField = top, .bottomField = EncodeFieldLines(8, {{0x88}})}));
  Image secondExpected(720, 576);
  secondExpected.Set(0, 1, kBlack);
  EXPECT_TRUE(CanvasEquals(second.canvas(), secondExpected));
}

// A damaged pixel string or an object taller than its region must not paint
// where the next page's clear (which covers the regions) cannot reach.
TEST(ObjectDataTest, ObjectIsCutAtItsRegionsRightAndBottomEdges) {
  CSubtitleDecoder decoder;
  RegionComposition region{.regionId = 1, .width = 10, .height = 4, .depth = 2, .clutId = 9};
  region.objects = {{.objectId = 1, .horizontalPosition = 3, .verticalPosition = 1},
                    {.objectId = 2, .horizontalPosition = 12, .verticalPosition = 0}};
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 10, 20}}),
                    RegionCompositionSegment(kPage, region)});
  const std::vector<std::vector<uint8_t>> rows(6, std::vector<uint8_t>(30, 1));
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, rows)), dvbsub::ObjectProcessed);
  // Object 2 starts right of the region: nothing of it shows.
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 2, 4, rows)), dvbsub::ObjectProcessed);
  Image expected(720, 576);
  expected.Fill(13, 21, 7, 3, kRed);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));

  Feed(decoder, EndOfDisplaySetSegment(kPage));
  Feed(decoder, PageCompositionSegment(kPage, 5, 1, 0, {}));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), Image(720, 576)));
}

TEST(ObjectDataTest, UndefinedClutFallsBackToTheLastDefinedOne) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, Composition(2));
  // CLUT 3 (not the region's 9): entry 1 black with T 0x40.
  Feed(decoder,
       ClutDefinitionSegment(kPage, 3, 0, {{.entryId = 1, .flag4 = true, .y = 16, .t = 0x40}}));
  Feed(decoder,
       ClutDefinitionSegment(kPage, 4, 0, {{.entryId = 1, .flag4 = true, .y = 16, .t = 0x20}}));
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}}));
  Image expected(720, 576);
  expected.Fill(13, 24, 1, 2, Argb(0xDF, 0, 0, 0));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

struct IgnoredCase {
  std::string description;
  std::vector<Bytes> before;
  Bytes object;
  uint8_t result;
};

// Nothing shows; an object of a region the page does not list is drawn into
// its region all the same (result ObjectProcessed), for a later page.
class IgnoredObjectTest : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredObjectTest, DrawsNothing) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, GetParam().before);
  EXPECT_EQ(Feed(decoder, GetParam().object), GetParam().result);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), Image(720, 576)));
}

std::vector<Bytes> RegionNotOnPage() {
  std::vector<Bytes> segments = Composition(2);
  segments[0] = PageCompositionSegment(kPage, 5, 0, 0, {{2, 10, 20}});
  return segments;
}

Bytes TruncatedObject() {
  // Declares a 200-byte top field but carries 3 bytes: cut at the end.
  Bytes segment = ObjectDataSegment(kPage, {.objectId = 1, .topField = {0x11, 0x10, 0x00}});
  segment[9] = 0;
  segment[10] = 200;
  return segment;
}

const IgnoredCase kIgnoredCases[] = {
    {"ObjectInNoRegion", Composition(2), ObjectDataFromPixels(kPage, 5, 4, {{1}}), 0},
    {"RegionNotOnPage", RegionNotOnPage(), ObjectDataFromPixels(kPage, 1, 4, {{1}}),
     dvbsub::ObjectProcessed},
    {"DepthWithoutDefaultClut", Composition(5), ObjectDataFromPixels(kPage, 1, 4, {{1}}), 0},
    {"CharacterCodedObject", Composition(2),
     ObjectDataSegment(kPage,
                       {.objectId = 1, .codingMethod = 1, .topField = EncodeFieldLines(4, {{1}})}),
     dvbsub::ObjectProcessed},
    {"ShortSegment", Composition(2), Segment(0x13, kPage, {0x00, 0x01, 0x00, 0x00}), 0},
    {"BlockLengthPastSegmentEnd", Composition(2), TruncatedObject(), dvbsub::ObjectProcessed},
    {"OtherPage", Composition(2), ObjectDataFromPixels(3, 1, 4, {{1}}), 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, IgnoredObjectTest, ::testing::ValuesIn(kIgnoredCases),
                         CaseName<IgnoredCase>);

}  // namespace
}  // namespace velmora::testing
