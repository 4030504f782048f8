// The canvas's painted bounds: after every segment of a display set, every
// pixel outside them is transparent, whatever the segments do (objects past
// their region, leftovers a partial clear keeps, display offsets, opaque
// region fills, canvas growth, reset). Hosts crop inside them, so a pixel
// outside would silently be lost from a subtitle image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "dvbsub/subtitle_decoder.h"

namespace velmora::testing {
namespace {

using dvbsub::CSubtitleDecoder;

struct BoundsCase {
  std::string description;
  bool trackDrawnArea = true;
  std::vector<std::vector<Bytes>> displaySets;  // fed one after another; kReset between
  // Whether anything is visible after the last set, and whether the bounds
  // know it (the page is composed whole, so they cover only what shows).
  bool visibleAtEnd = true;
  bool emptyAtEnd = false;
};

const Bytes kReset = {};

ClutEntry Opaque(uint8_t id, uint8_t y) { return {id, true, true, true, true, y, 128, 128, 0}; }

Bytes Clut() {
  return ClutDefinitionSegment(kPage, 1, 0, {Opaque(1, 200), Opaque(2, 100), Opaque(3, 50)});
}

Bytes Region(uint8_t id, uint16_t width, uint16_t height, std::vector<RegionObjectEntry> objects,
             bool fill = false, uint8_t fillCode = 0) {
  RegionComposition region{.regionId = id,
                           .fill = fill,
                           .width = width,
                           .height = height,
                           .levelOfCompatibility = 2,
                           .depth = 2,
                           .clutId = 1,
                           .pixelCode4 = fillCode};
  region.objects = std::move(objects);
  return RegionCompositionSegment(kPage, region);
}

// rows x width pixels of code, framed by a transparent column at each side.
Bytes Block(uint16_t objectId, int width, int rows, uint8_t code) {
  std::vector<uint8_t> row(width + 2, code);
  row.front() = 0;
  row.back() = 0;
  return ObjectDataFromPixels(kPage, objectId, 4, std::vector<std::vector<uint8_t>>(rows, row));
}

Bytes Page(uint8_t state, std::vector<PageRegionEntry> regions, uint8_t version = 0) {
  return PageCompositionSegment(kPage, 10, version, state, regions);
}

std::vector<BoundsCase> Cases() {
  const Bytes end = EndOfDisplaySetSegment(kPage);
  return {
      {.description = "ObjectInsideItsRegion",
       .displaySets = {{Page(2, {{1, 100, 400}}), Region(1, 200, 20, {{.objectId = 1}}), Clut(),
                        Block(1, 50, 6, 1), end}}},
      {.description = "ObjectReachingPastItsRegion",
       .displaySets = {{Page(2, {{1, 100, 400}}), Region(1, 20, 4, {{.objectId = 1}}), Clut(),
                        Block(1, 300, 30, 2), end}}},
      {.description = "LeftoverOutsideTheNextPagesArea",
       .displaySets = {{Page(2, {{1, 10, 10}}), Region(1, 700, 50, {{.objectId = 1}}), Clut(),
                        Block(1, 600, 40, 1), end},
                       {Page(0, {{2, 300, 500}}, 1), Region(2, 50, 10, {{.objectId = 2}}),
                        Block(2, 10, 4, 3), end},
                       // Only region 2's area is cleared here: region 1's pixels above stay.
                       {Page(2, {{2, 300, 500}}, 2), Region(2, 50, 10, {{.objectId = 2}}),
                        Block(2, 20, 4, 3), end}}},
      {.description = "OpaqueRegionFill",
       .displaySets = {{Page(2, {{1, 40, 60}}), Clut(), Region(1, 80, 30, {}, true, 2), end}}},
      {.description = "TransparentRegionFillOverVisiblePixels",
       .displaySets = {{Page(2, {{1, 40, 60}}), Clut(), Region(1, 80, 30, {{.objectId = 1}}),
                        Block(1, 30, 8, 1), Region(1, 80, 30, {{.objectId = 1}}, true, 0), end}},
       .visibleAtEnd = false,
       .emptyAtEnd = true},
      {.description = "WindowOffsets",
       .displaySets = {{DisplayDefinitionSegment(kPage, 0, 1919, 1079,
                                                 DisplayWindow{100, 1819, 50, 1029}),
                        Page(2, {{1, 0, 0}}), Region(1, 64, 16, {{.objectId = 1}}), Clut(),
                        Block(1, 40, 10, 1), end}}},
      {.description = "CanvasGrowsAfterDrawing",
       .displaySets = {{Page(2, {{1, 30, 30}}), Region(1, 64, 16, {{.objectId = 1}}), Clut(),
                        Block(1, 40, 10, 1), end},
                       {DisplayDefinitionSegment(kPage, 0, 1279, 719), Page(2, {{1, 900, 600}}),
                        Region(1, 64, 16, {{.objectId = 1}}), Block(1, 40, 10, 2), end}}},
      {.description = "TrackingOffClearsTheWholeCanvas",
       .trackDrawnArea = false,
       .displaySets = {{Page(2, {{1, 30, 30}}), Region(1, 64, 16, {{.objectId = 1}}), Clut(),
                        Block(1, 40, 10, 1), end},
                       {Page(2, {{1, 200, 300}}, 1), Region(1, 64, 16, {{.objectId = 1}}),
                        Block(1, 40, 10, 2), end}}},
      {.description = "ClearedByAnEmptyPage",
       .displaySets = {{Page(2, {{1, 30, 30}}), Region(1, 64, 16, {{.objectId = 1}}), Clut(),
                        Block(1, 40, 10, 1), end},
                       {Page(2, {}, 1), end}},
       .visibleAtEnd = false,
       .emptyAtEnd = true},
      {.description = "Reset",
       .displaySets = {{Page(2, {{1, 30, 30}}), Region(1, 64, 16, {{.objectId = 1}}), Clut(),
                        Block(1, 40, 10, 1), end},
                       {kReset}},
       .visibleAtEnd = false,
       .emptyAtEnd = true},
  };
}

// Every pixel outside bounds has alpha 0; answers the visible pixels inside.
::testing::AssertionResult NothingVisibleOutside(const dvbsub::SubtitleCanvas& canvas,
                                                 int64_t& visibleInside) {
  const dvbsub::CanvasRect& bounds = canvas.paintedBounds();
  visibleInside = 0;
  for (int32_t y = 0; y < canvas.height(); ++y) {
    for (int32_t x = 0; x < canvas.width(); ++x) {
      if ((CanvasPixel(canvas, x, y) >> 24) == 0) continue;
      const bool inside = !bounds.Empty() && x >= bounds.left && x < bounds.right &&
                          y >= bounds.top && y < bounds.bottom;
      if (!inside) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << "," << y << ") is visible outside [" << bounds.left << ","
               << bounds.right << ") x [" << bounds.top << "," << bounds.bottom << ")";
      }
      ++visibleInside;
    }
  }
  return ::testing::AssertionSuccess();
}

class PaintedBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(PaintedBoundsTest, NoVisiblePixelOutsideAfterAnySegment) {
  const BoundsCase& c = GetParam();
  CSubtitleDecoder decoder;
  decoder.SetTrackDrawnArea(c.trackDrawnArea);
  int64_t visible = 0;
  for (size_t set = 0; set < c.displaySets.size(); ++set) {
    for (size_t s = 0; s < c.displaySets[set].size(); ++s) {
      const Bytes& segment = c.displaySets[set][s];
      if (segment.empty()) {
        decoder.Reset();
      } else {
        Feed(decoder, segment);
      }
      ASSERT_TRUE(NothingVisibleOutside(decoder.canvas(), visible))
          << "after segment " << s << " of display set " << set;
    }
  }
  EXPECT_EQ(visible > 0, c.visibleAtEnd);
  // After a whole clear the bounds say so, and a host scans nothing.
  EXPECT_EQ(decoder.canvas().paintedBounds().Empty(), c.emptyAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Segments, PaintedBoundsTest, ::testing::ValuesIn(Cases()),
                         CaseName<BoundsCase>);

TEST(PaintedBoundsTest, CoverWhatWasDrawnAndNoMore) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, {Page(2, {{1, 100, 400}}), Region(1, 200, 20, {{.objectId = 1}}), Clut(),
                    Block(1, 50, 6, 1), EndOfDisplaySetSegment(kPage)});
  // The object's lines are 52 pixels from (100, 400), 6 rows; their
  // transparent ends, like the rest of the region, are left as the clear
  // made them.
  const dvbsub::CanvasRect& bounds = decoder.canvas().paintedBounds();
  EXPECT_EQ(bounds.left, 101);
  EXPECT_EQ(bounds.right, 151);
  EXPECT_EQ(bounds.top, 400);
  EXPECT_EQ(bounds.bottom, 406);
}

}  // namespace
}  // namespace velmora::testing
