// Pages placed for a larger screen without a display definition grow the
// canvas to the smallest common screen size that holds them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decoder_fixture.h"

namespace velmora::testing {
namespace {

using dvbsub::CSubtitleDecoder;

// Feeds page, region and object segments straight to a decoder and compares the canvas size, and
// where it can the pixels, with a hand-built image. The size needed is the region's position plus
// its width and height, so both the page and the region composition must have arrived before the
// canvas can grow. CLUT 9 is never defined here, so codes are drawn in the default 16-entry
// colours: 1 is red, 2 is green.
constexpr uint32_t kRed = Argb(255, 255, 0, 0);

// Region 1 of width x height at (x, y) with object 1 at its origin.
std::vector<Bytes> Placement(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  // Depth 2 means 4-bit codes, so the object data fed to this region is written with 4 bits per
  // pixel.
  RegionComposition region{
      .regionId = 1, .width = width, .height = height, .depth = 2, .clutId = 9};
  region.objects = {{.objectId = 1}};
  return {PageCompositionSegment(kPage, 5, 0, 2, {{1, x, y}}),
          RegionCompositionSegment(kPage, region)};
}

struct GrowthCase {
  std::string description;
  std::optional<Bytes> displayDefinition;
  uint16_t x, y, width, height;
  int32_t expectedWidth, expectedHeight;
};

class CanvasGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(CanvasGrowthTest, CanvasHoldsThePlacement) {
  const GrowthCase& c = GetParam();
  CSubtitleDecoder decoder;
  // The display definition has to come before the page, so that it is already in force when the
  // region is placed.
  if (c.displayDefinition) Feed(decoder, *c.displayDefinition);
  FeedAll(decoder, Placement(c.x, c.y, c.width, c.height));
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1, 1}}));
  ASSERT_EQ(decoder.canvas().width(), c.expectedWidth);
  ASSERT_EQ(decoder.canvas().height(), c.expectedHeight);
  // The object is one line of two pixels, repeated on the second line, hence 2 x 2. Where the
  // placement lies outside the expected canvas, as with x 8000 on a width of 720, only the size is
  // checked.
  if (c.x + 2 <= c.expectedWidth && c.y + 2 <= c.expectedHeight) {
    Image expected(c.expectedWidth, c.expectedHeight);
    expected.Fill(c.x, c.y, 2, 2, kRed);
    EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
  }
}

// The first case needs 791 + 338 = 1129 by 945 + 68 = 1013: 1280 x 720 is too low, so 1920 x 1080
// is taken. The third needs 700 by 650, which fits the standard width but not its height of 576.
// The definition in the last case carries the highest coordinates, 719 and 575, not the size.
const GrowthCase kGrowthCases[] = {
    {"FullHdPlacementGrowsToFullHd", std::nullopt, 791, 945, 338, 68, 1920, 1080},
    {"FittingPlacementKeepsStandardSize", std::nullopt, 0, 500, 720, 76, 720, 576},
    {"SlightlyLargerGrowsToHd", std::nullopt, 600, 600, 100, 50, 1280, 720},
    {"UltraHdPlacement", std::nullopt, 3000, 2000, 100, 100, 3840, 2160},
    {"BeyondEveryScreenStaysAndIsClipped", std::nullopt, 8000, 10, 10, 10, 720, 576},
    {"DisplayDefinitionRules", DisplayDefinitionSegment(kPage, 0, 719, 575), 791, 945, 338, 68, 720,
     576},
};
INSTANTIATE_TEST_SUITE_P(Cases, CanvasGrowthTest, ::testing::ValuesIn(kGrowthCases),
                         CaseName<GrowthCase>);

TEST(CanvasGrowthTest, GrowingKeepsWhatIsDrawnAndReportsTheNewSize) {
  CSubtitleDecoder decoder;
  RegionComposition small{.regionId = 1, .width = 4, .height = 2, .depth = 2, .clutId = 9};
  small.objects = {{.objectId = 1}};
  RegionComposition wide = small;
  wide.regionId = 2;
  wide.width = 338;
  wide.objects = {{.objectId = 2}};
  FeedAll(decoder,
          {PageCompositionSegment(kPage, 5, 0, 2, {{1, 10, 20}, {2, 791, 945}}),
           RegionCompositionSegment(kPage, small), ObjectDataFromPixels(kPage, 1, 4, {{1}})});
  // The page already lists region 2 at (791, 945), but its size is unknown until its own
  // composition arrives, so nothing has grown yet.
  ASSERT_EQ(decoder.canvas().width(), 720);
  FeedAll(decoder,
          {RegionCompositionSegment(kPage, wide), ObjectDataFromPixels(kPage, 2, 4, {{2}})});
  Image expected(1920, 1080);
  expected.Fill(10, 20, 1, 2, kRed);
  expected.Fill(791, 945, 1, 2, Argb(255, 0, 255, 0));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));

  // A later display definition rules; nothing grows any more.
  Feed(decoder, DisplayDefinitionSegment(kPage, 0, 1919, 1079));
  // Without a definition this corner, 3010 by 2010, would need the 3840 x 2160 screen.
  FeedAll(decoder, Placement(3000, 2000, 10, 10));
  EXPECT_EQ(decoder.canvas().width(), 1920);
  EXPECT_EQ(decoder.canvas().height(), 1080);
}

}  // namespace
}  // namespace velmora::testing
