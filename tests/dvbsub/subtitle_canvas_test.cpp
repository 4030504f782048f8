// Canvas size and display offsets from display definitions, colour options,
// and clipping of far-away drawing.
#include "dvbsub/subtitle_canvas.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decoder_fixture.h"

namespace velmora::testing {
namespace {

using dvbsub::CSubtitleDecoder;

// Region 1 of 4 x 2, filled from 16-entry CLUT 9 (entry 1 opaque black).
std::vector<Bytes> FilledRegionAt(uint16_t x, uint16_t y, uint16_t width = 4, uint16_t height = 2) {
  // Depth 2 selects 16 entries, so the fill code comes from pixelCode4, and its value 1 points at
  // the entry defined in the CLUT segment below.
  RegionComposition region{.regionId = 1,
                           .fill = true,
                           .width = width,
                           .height = height,
                           .depth = 2,
                           .clutId = 9,
                           .pixelCode4 = 1};
  // These segments carry no display definition and no end of display set, so a caller can send
  // display definitions beforehand and read the canvas straight afterwards.
  return {ClutDefinitionSegment(kPage, 9, 0, {{.entryId = 1, .flag4 = true, .y = 16}}),
          PageCompositionSegment(kPage, 5, 0, 0, {{1, x, y}}),
          RegionCompositionSegment(kPage, region)};
}
// What CLUT entry 1 comes out as: luma 16 is video black, and leaving out T gives alpha 255.
constexpr uint32_t kFill = Argb(255, 0, 0, 0);

// The definitions are fed in order to one decoder, so a case with two of them tests what the
// second changes. Width and height are the resulting canvas size, which differs from the
// definition's when that is refused or smaller.
struct DisplayCase {
  std::string description;
  std::vector<Bytes> definitions;
  int32_t width;
  int32_t height;
  int32_t fillX;  // where a fill at address (0, 0) lands
  int32_t fillY;
};

class DisplayDefinitionTest : public ::testing::TestWithParam<DisplayCase> {};

// The region goes to address (0, 0) after the definitions, so the place where its fill lands is
// the display offset itself. Comparing the whole canvas also catches a fill drawn at a second
// place.
TEST_P(DisplayDefinitionTest, SizesCanvasAndOffsets) {
  const DisplayCase& c = GetParam();
  CSubtitleDecoder decoder;
  FeedAll(decoder, c.definitions);
  // Holds for the refused and truncated definitions too: they must leave a usable decoder behind.
  ASSERT_TRUE(decoder.Valid());
  FeedAll(decoder, FilledRegionAt(0, 0));
  Image expected(c.width, c.height);
  expected.Fill(c.fillX, c.fillY, 4, 2, kFill);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

// Width and height are sent as the last column and row, one less than the size: 1919 by 1079
// stands for 1920 x 1080. Without a window the offsets in force stay, as WindowStaysWithoutFlag
// expects.
Bytes Dds(uint16_t width, uint16_t height, std::optional<DisplayWindow> window = std::nullopt) {
  return DisplayDefinitionSegment(kPage, 0, width, height, window);
}

// Windows are given as x minimum, x maximum, y minimum, y maximum, and the two axes are judged
// apart: with 1919 as the last column, a maximum of 1920 loses the x offset while y still becomes
// 50. Size is judged as a whole: 7679 by 4319 is taken, but one more on either side refuses both,
// so 1919 by 4320 leaves 720 x 576. The truncated segment holds 0x077F = 1919, 0x0437 = 1079 and
// just the first window value, 100; its size is dropped along with the window.
const DisplayCase kDisplayCases[] = {
    {"NoDefinition", {}, 720, 576, 0, 0},
    {"Grows", {Dds(1919, 1079)}, 1920, 1080, 0, 0},
    {"NeverShrinks", {Dds(1919, 1079), Dds(719, 575)}, 1920, 1080, 0, 0},
    {"GrowsEachSideOnItsOwn", {Dds(1919, 575), Dds(719, 1079)}, 1920, 1080, 0, 0},
    {"WindowMinimumIsTheOffset",
     {Dds(1919, 1079, DisplayWindow{100, 1819, 50, 1029})},
     1920,
     1080,
     100,
     50},
    {"WindowAtTheEdge", {Dds(1919, 1079, DisplayWindow{100, 1919, 50, 1079})}, 1920, 1080, 100, 50},
    {"WindowTooWideKeepsX",
     {Dds(1919, 1079, DisplayWindow{100, 1920, 50, 1029})},
     1920,
     1080,
     0,
     50},
    {"WindowTooHighKeepsY",
     {Dds(1919, 1079, DisplayWindow{100, 1819, 50, 1080})},
     1920,
     1080,
     100,
     0},
    {"WindowOnDefaultCanvas", {Dds(719, 575, DisplayWindow{10, 709, 20, 565})}, 720, 576, 10, 20},
    {"WindowStaysWithoutFlag",
     {Dds(719, 575, DisplayWindow{10, 709, 20, 565}), Dds(1919, 1079)},
     1920,
     1080,
     10,
     20},
    {"HugeKeepsCanvas", {Dds(65535, 65535)}, 720, 576, 0, 0},
    {"TooHighKeepsCanvas", {Dds(1919, 4320)}, 720, 576, 0, 0},
    {"TooWideKeepsCanvas", {Dds(7680, 1079)}, 720, 576, 0, 0},
    {"HugeAfterGrowthKeepsIt", {Dds(1919, 1079), Dds(65535, 100)}, 1920, 1080, 0, 0},
    {"LargestAccepted", {Dds(7679, 4319)}, 7680, 4320, 0, 0},
    {"TruncatedWindowIgnored",
     {Segment(0x14, kPage, {0x08, 0x07, 0x7F, 0x04, 0x37, 0x00, 0x64})},
     720,
     576,
     0,
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, DisplayDefinitionTest, ::testing::ValuesIn(kDisplayCases),
                         CaseName<DisplayCase>);

// A new canvas size shows the page again on the new canvas.
TEST(DisplayDefinitionTest, GrowthShowsThePageOnTheNewCanvas) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, FilledRegionAt(5, 5));
  // Same size and zero offsets, so the page must survive a definition that changes nothing.
  Feed(decoder, Dds(719, 575, DisplayWindow{0, 719, 0, 575}));
  Image expected(720, 576);
  expected.Fill(5, 5, 4, 2, kFill);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
  // No page or region segment follows, so the fill on the wider canvas has to come from what the
  // decoder kept.
  Feed(decoder, Dds(1023, 575));
  Image grown(1024, 576);
  grown.Fill(5, 5, 4, 2, kFill);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), grown));
}

TEST(CanvasClippingTest, RegionTooLargeToHoldAndFarAwayOneDrawNothing) {
  // 65535 x 65535 pixel codes are more than any region may hold: a damaged
  // size, stored without pixels.
  CSubtitleDecoder decoder;
  // The canvas is also expected to stay at 720 x 576: a region that is not held must not make it
  // grow.
  FeedAll(decoder, FilledRegionAt(0, 0, 65535, 65535));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), Image(720, 576)));
  // One within what regions may hold is shown whole, on a canvas grown for it.
  CSubtitleDecoder large;
  FeedAll(large, FilledRegionAt(0, 0, 2000, 1000));
  // No display definition was sent; the region's size alone caused the growth. Stop here on
  // failure, since the reads below lie outside a 720 x 576 canvas.
  ASSERT_EQ(large.canvas().width(), 3840);
  EXPECT_EQ(CanvasPixel(large.canvas(), 0, 0), kFill);
  // The last pixel of the region, followed by its neighbours one column right and one row down,
  // which must still be clear.
  EXPECT_EQ(CanvasPixel(large.canvas(), 1999, 999), kFill);
  EXPECT_EQ(CanvasPixel(large.canvas(), 2000, 999), 0u);
  EXPECT_EQ(CanvasPixel(large.canvas(), 1999, 1000), 0u);

  // Largest addresses, positions and offsets: nothing lands on the canvas.
  CSubtitleDecoder far;
  // The window is a single pixel, which gives large offsets that are still inside the canvas.
  Feed(far, Dds(719, 575, DisplayWindow{700, 700, 500, 500}));
  FeedAll(far, FilledRegionAt(65535, 65535, 65535, 65535));
  // Replaces the oversized region 1 with a small one. No new page is sent, so its address stays at
  // 65535.
  RegionComposition region{.regionId = 1, .width = 10, .height = 10, .depth = 2, .clutId = 9};
  region.objects = {{.objectId = 1, .horizontalPosition = 4095, .verticalPosition = 4095}};
  Feed(far, RegionCompositionSegment(kPage, region));
  // The object is decoded and reported as processed although none of it can show. Its column would
  // be 700 + 65535 + 4095 = 70330, more than 16 bits hold.
  EXPECT_EQ(Feed(far, ObjectDataFromPixels(kPage, 1, 4, {std::vector<uint8_t>(300, 1)})),
            dvbsub::ObjectProcessed);
  EXPECT_TRUE(CanvasEquals(far.canvas(), Image(720, 576)));
}

struct OptionCase {
  std::string description;
  bool greyscale;
  bool contrast;
  // Has an effect only with contrast on. The factors F quoted with the cases equal 259 * (level +
  // 255) / (255 * (259 - level)): level 128 gives 259 * 383 / (255 * 131) = 2.9695, and level 0
  // gives 1, hence no change. A byte b becomes (b - 128) * F + 128, held to 0..255. Alpha goes the
  // same way: 64 gives -62, so 0.
  uint8_t level;
  std::vector<uint8_t> codes;  // 8-bit codes into the 256-entry default
  std::vector<uint32_t> expected;
};

class ColourOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ColourOptionTest, AltersDrawnPixels) {
  const OptionCase& c = GetParam();
  CSubtitleDecoder decoder;
  // The options are set before anything is fed, so the pixels are drawn with them from the start.
  decoder.SetGreyscale(c.greyscale);
  decoder.SetContrastEnabled(c.contrast);
  decoder.SetContrastLevel(c.level);
  RegionComposition region{.regionId = 1, .width = 10, .height = 2, .depth = 3, .clutId = 9};
  // The object position is left at its default, which puts the first code at canvas (0, 0).
  region.objects = {{.objectId = 1}};
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}),
                    RegionCompositionSegment(kPage, region)});
  // One row fills just the top field. The empty bottom field repeats it, which is why rows 0 and 1
  // are expected to be equal.
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 8, {c.codes}));
  Image expected(720, 576);
  expected.Row(0, 0, c.expected);
  expected.Row(0, 1, c.expected);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

// Default colours: 0x07 (255, 255, 255, a 64), 0x02 (0, 255, 0, a 64),
// 0x61 (85, 170, 170), 0x0F (85, 85, 85, a 128), 0x80 (127, 127, 127).
const OptionCase kOptionCases[] = {
    {"Off", false, false, 128, {0x07, 0x61}, {Argb(64, 255, 255, 255), Argb(255, 85, 170, 170)}},
    // 79 + 150 + 28 = 257, capped; 0 + 150 + 0; 26 + 100 + 18.
    {"Greyscale",
     true,
     false,
     128,
     {0x07, 0x02, 0x61},
     {Argb(64, 255, 255, 255), Argb(64, 150, 150, 150), Argb(255, 144, 144, 144)}},
    // F = 2.9695: 85 -> 0, 170 -> 252, 127 -> 125, 255 -> 255, alpha 64 -> 0.
    {"Contrast128",
     false,
     true,
     128,
     {0x07, 0x61, 0x80},
     {Argb(0, 255, 255, 255), Argb(255, 0, 252, 252), Argb(255, 125, 125, 125)}},
    // F = 1.6616: 85 -> 56, 170 -> 197, alpha 128 stays.
    {"Contrast64", false, true, 64, {0x61, 0x0F}, {Argb(255, 56, 197, 197), Argb(128, 56, 56, 56)}},
    // Every byte but 128 goes to 0 or 255.
    {"Contrast255", false, true, 255, {0x61, 0x0F}, {Argb(255, 0, 255, 255), Argb(128, 0, 0, 0)}},
    {"ContrastZeroChangesNothing",
     false,
     true,
     0,
     {0x07, 0x61},
     {Argb(64, 255, 255, 255), Argb(255, 85, 170, 170)}},
    {"LevelWithoutContrast", false, false, 200, {0x61}, {Argb(255, 85, 170, 170)}},
    // Grey 144 first, then (144 - 128) * 2.9695 + 128 = 175.5.
    {"GreyscaleThenContrast", true, true, 128, {0x61}, {Argb(255, 175, 175, 175)}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ColourOptionTest, ::testing::ValuesIn(kOptionCases),
                         CaseName<OptionCase>);

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// Offsets add up as window, region, object: x = 100 + 10 + 1 = 111 and y = 50 + 20 + 0 = 70.
TEST(CanvasOffsetTest, ObjectsAndClearingUseTheDisplayOffsets) {
  CSubtitleDecoder decoder;
  Feed(decoder, DisplayDefinitionSegment(kPage, 0, 1919, 1079, DisplayWindow{100, 1819, 50, 1029}));
  RegionComposition region{.regionId = 1, .width = 4, .height = 2, .depth = 2, .clutId = 9};
  region.objects = {{.objectId = 1, .horizontalPosition = 1, .verticalPosition = 0}};
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 10, 20}}),
                    RegionCompositionSegment(kPage, region)});
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1, 2}, {4, 4}}));
  Image expected(1920, 1080);
  expected.Row(111, 70, {Argb(255, 255, 0, 0), Argb(255, 0, 255, 0)});
  expected.Row(111, 71, {Argb(255, 0, 0, 255), Argb(255, 0, 0, 255)});
  // The move below proves something only if the first drawing was right, so a mismatch ends the
  // test.
  ASSERT_TRUE(CanvasEquals(decoder.canvas(), expected));
  // The page moves the region a row down.
  Feed(decoder, PageCompositionSegment(kPage, 5, 1, 0, {{1, 10, 21}}));
  Image moved(1920, 1080);
  // Row 70 is expected to be empty again. Clearing that left out the display offsets would leave
  // the old red and green pixels there.
  moved.Row(111, 71, {Argb(255, 255, 0, 0), Argb(255, 0, 255, 0)});
  moved.Row(111, 72, {Argb(255, 0, 0, 255), Argb(255, 0, 0, 255)});
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), moved));
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// Region codes are budgeted: two 4K regions fit, a third holds nothing; once
// an epoch has forgotten them, their room serves the next.
TEST(RegionBudgetTest, ARegionPastTheBudgetShowsNothingUntilAnEpochFreesRoom) {
  // One region takes 3840 * 2160 = 8294400 codes. Two make 16588800, which fit; three would make
  // 24883200, which do not.
  CSubtitleDecoder decoder;
  const auto region = [](uint8_t id) {
    RegionComposition r{.regionId = id,
                        .fill = true,
                        .width = 3840,
                        .height = 2160,
                        .depth = 2,
                        .clutId = 9,
                        .pixelCode4 = 1};
    return RegionCompositionSegment(kPage, r);
  };
  const Bytes clut = ClutDefinitionSegment(kPage, 9, 0, {{.entryId = 1, .flag4 = true, .y = 16}});
  // All three regions share address (0, 0), so this page alone cannot tell which of them is seen.
  // The CLUT comes last, and the fills must still take its black.
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 2, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}),
                    region(1), region(2), region(3), clut});
  ASSERT_EQ(decoder.canvas().width(), 3840);
  EXPECT_EQ(CanvasPixel(decoder.canvas(), 3839, 2159), kFill);
  // Listing region 3 alone uncovers it: a clear pixel shows that it holds nothing and that the
  // fill seen before came from the others.
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 1, 0, {{3, 0, 0}})});
  EXPECT_EQ(CanvasPixel(decoder.canvas(), 0, 0), 0u);
  // Page state 2 starts a new epoch, which drops the stored regions, so region 3 and the CLUT are
  // sent again. The same region that found no room before is now shown to its last pixel.
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 2, 2, {{3, 0, 0}}), region(3), clut});
  EXPECT_EQ(CanvasPixel(decoder.canvas(), 3839, 2159), kFill);
}

}  // namespace
}  // namespace velmora::testing
