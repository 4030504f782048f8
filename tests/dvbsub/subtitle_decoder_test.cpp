// Segment dispatch, page changes, region fills, drawn-area clearing, table
// capacities and reset.
#include "dvbsub/subtitle_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_fixture.h"

namespace velmora::testing {
namespace {

using dvbsub::CSubtitleDecoder;

constexpr uint32_t kRed = Argb(255, 255, 0, 0);
constexpr uint32_t kGreen = Argb(255, 0, 255, 0);

RegionComposition Region(uint8_t id, uint16_t width, uint16_t height,
                         std::vector<RegionObjectEntry> objects = {{.objectId = 1}}) {
  RegionComposition region{
      .regionId = id, .width = width, .height = height, .depth = 2, .clutId = 9};
  region.objects = std::move(objects);
  return region;
}

TEST(SegmentDispatchTest, SetsTotalLengthAndSkipsOtherPagesAndTypes) {
  CSubtitleDecoder decoder;
  // Sentinel after the segment: the declared length is larger than the
  // readable bytes, which must not be read.
  Bytes segment = Segment(0x42, kPage, {1, 2, 3});
  int32_t total = 0;
  uint8_t timeOut = 0xEE;
  EXPECT_EQ(decoder.ProcessSegment(segment.data(), 9, &total, kPage, kPage, &timeOut), 0);
  EXPECT_EQ(total, 9);
  // Other page: nothing happens, not even the time-out.
  Bytes page = PageCompositionSegment(7, 33, 0, 0, {{1, 0, 0}});
  EXPECT_EQ(decoder.ProcessSegment(page.data(), static_cast<int32_t>(page.size()), &total, kPage,
                                   kAncillaryPage, &timeOut),
            0);
  EXPECT_EQ(total, static_cast<int32_t>(page.size()));
  EXPECT_EQ(timeOut, 0xEE);
  // Ancillary page: handled.
  page = PageCompositionSegment(kAncillaryPage, 33, 0, 0, {{1, 0, 0}});
  EXPECT_EQ(decoder.ProcessSegment(page.data(), static_cast<int32_t>(page.size()), &total, kPage,
                                   kAncillaryPage, &timeOut),
            dvbsub::PageChanged);
  EXPECT_EQ(timeOut, 33);
  EXPECT_EQ(Feed(decoder, EndOfDisplaySetSegment(kPage)), dvbsub::EndOfDisplaySet);
}

TEST(SegmentDispatchTest, SegmentLongerThanTheReadableBytesIsCut) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}),
                    RegionCompositionSegment(kPage, Region(1, 8, 2))});
  Bytes object = ObjectDataFromPixels(kPage, 1, 4, {{1, 1}, {2, 2}});
  // Only the header, the field lengths and the top field are readable.
  const int32_t readable = 6 + 7 + static_cast<int32_t>(EncodeFieldLines(4, {{1, 1}}).size());
  Bytes exact(object.begin(), object.begin() + readable);
  int32_t total = 0;
  uint8_t timeOut = 0;
  EXPECT_EQ(decoder.ProcessSegment(exact.data(), readable, &total, kPage, kPage, &timeOut),
            dvbsub::ObjectProcessed);
  EXPECT_EQ(total, static_cast<int32_t>(object.size()));
  Image expected(720, 576);
  expected.Row(0, 0, {kRed, kRed});
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
  // Fewer than 6 readable bytes: nothing but the length.
  EXPECT_EQ(decoder.ProcessSegment(exact.data(), 5, &total, kPage, kPage, &timeOut), 0);
}

struct PageCase {
  std::string description;
  std::vector<PageRegionEntry> first;
  std::vector<PageRegionEntry> second;
  uint8_t secondState;
  uint8_t expected;
};

class PageChangeTest : public ::testing::TestWithParam<PageCase> {};

// A drawn object, then a second page composition: changed pages clear the
// drawn area (alpha only), unchanged ones keep the canvas.
TEST_P(PageChangeTest, ComparesWithThePreviousPage) {
  const PageCase& c = GetParam();
  CSubtitleDecoder decoder;
  // A first page always counts as changed.
  EXPECT_EQ(Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, c.first)), dvbsub::PageChanged);
  Feed(decoder, RegionCompositionSegment(kPage, Region(1, 4, 2)));
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1, 2}}));
  Feed(decoder, EndOfDisplaySetSegment(kPage));
  Image drawn(720, 576);
  if (!c.first.empty()) {
    const PageRegionEntry& at = c.first[0];
    for (int row : {0, 1})
      drawn.Row(at.horizontalAddress, at.verticalAddress + row, {kRed, kGreen});
  }
  ASSERT_TRUE(CanvasEquals(decoder.canvas(), drawn));

  uint8_t timeOut = 0;
  EXPECT_EQ(Feed(decoder, PageCompositionSegment(kPage, 9, 1, c.secondState, c.second), &timeOut),
            c.expected);
  EXPECT_EQ(timeOut, 9);
  if (c.expected == dvbsub::PageChanged) drawn.ClearAlpha(0, 0, 720, 576);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), drawn));
}

const PageCase kPageCases[] = {
    {"IdenticalRepeat", {{1, 10, 20}}, {{1, 10, 20}}, 0, dvbsub::PageUnchanged},
    {"AcquisitionPointRepeat", {{1, 10, 20}}, {{1, 10, 20}}, 1, dvbsub::PageUnchanged},
    {"ModeChangeRepeat", {{1, 10, 20}}, {{1, 10, 20}}, 2, dvbsub::PageChanged},
    {"OtherAddress", {{1, 10, 20}}, {{1, 11, 20}}, 0, dvbsub::PageChanged},
    {"OtherRegion", {{1, 10, 20}}, {{2, 10, 20}}, 0, dvbsub::PageChanged},
    {"MoreRegions", {{1, 10, 20}}, {{1, 10, 20}, {2, 0, 0}}, 0, dvbsub::PageChanged},
    {"EmptyRepeat", {}, {}, 0, dvbsub::PageChanged},
};

INSTANTIATE_TEST_SUITE_P(Cases, PageChangeTest, ::testing::ValuesIn(kPageCases),
                         CaseName<PageCase>);

TEST(PageCompositionTest, KeepsSixteenRegionsAndIgnoresAPartialEntry) {
  CSubtitleDecoder decoder;
  std::vector<PageRegionEntry> regions;
  for (uint8_t id = 0; id < 17; ++id) regions.push_back({id, static_cast<uint16_t>(10 * id), 0});
  Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, regions));
  // Region 16, the 17th entry, is not on the page; region 15 is.
  Feed(decoder, RegionCompositionSegment(kPage, Region(16, 2, 2, {{.objectId = 1}})));
  Feed(decoder, RegionCompositionSegment(kPage, Region(15, 2, 2, {{.objectId = 2}})));
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}})), 0);
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 2, 4, {{1}})), dvbsub::ObjectProcessed);

  // A page whose last entry is cut short lists only the whole entries.
  Bytes page = PageCompositionSegment(kPage, 5, 0, 0, {{15, 0, 0}, {3, 0, 0}});
  page.resize(page.size() - 2);
  page[5] = static_cast<uint8_t>(page.size() - 6);
  EXPECT_EQ(Feed(decoder, page), dvbsub::PageChanged);
  EXPECT_EQ(Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{15, 0, 0}})),
            dvbsub::PageUnchanged);
}

TEST(RegionCompositionTest, SeventeenthRegionTakesSlotZero) {
  CSubtitleDecoder decoder;
  Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{0, 0, 0}, {16, 100, 0}}));
  for (uint8_t id = 0; id < 17; ++id) {
    Feed(decoder, RegionCompositionSegment(
                      kPage, Region(id, 2, 2, {{.objectId = static_cast<uint16_t>(id + 1)}})));
  }
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}})), 0);  // region 0 forgotten
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 17, 4, {{1}})), dvbsub::ObjectProcessed);
  Image expected(720, 576);
  expected.Fill(100, 0, 1, 2, kRed);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

TEST(RegionCompositionTest, KeepsFiftyObjects) {
  CSubtitleDecoder decoder;
  std::vector<RegionObjectEntry> objects;
  for (uint16_t i = 0; i < 51; ++i) {
    // Types 1 and 2 carry two more bytes; mix them in.
    objects.push_back({.objectId = static_cast<uint16_t>(i + 1),
                       .objectType = static_cast<uint8_t>(i % 3),
                       .horizontalPosition = static_cast<uint16_t>(i * 2)});
  }
  Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}));
  Feed(decoder, RegionCompositionSegment(kPage, Region(1, 200, 2, objects)));
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 51, 4, {{1}})), 0);
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 50, 4, {{1}})), dvbsub::ObjectProcessed);
  Image expected(720, 576);
  expected.Fill(98, 0, 1, 2, kRed);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

// A 16-entry CLUT 9 whose entry i is black with alpha 255 - 10 i.
Bytes NumberedClut() {
  std::vector<ClutEntry> entries;
  for (uint8_t i = 0; i < 16; ++i) {
    entries.push_back({.entryId = i, .flag4 = true, .y = 16, .t = static_cast<uint8_t>(10 * i)});
  }
  return ClutDefinitionSegment(kPage, 9, 0, entries);
}
constexpr uint32_t Entry(int i) { return Argb(255 - 10 * i, 0, 0, 0); }

struct FillCase {
  std::string description;
  bool fill;
  uint8_t depth;
  uint8_t level;
  bool clutDefined;
  bool painted;
  uint32_t colour;
};

class RegionFillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(RegionFillTest, FillsWithTheRegionsOwnClut) {
  const FillCase& c = GetParam();
  CSubtitleDecoder decoder;
  if (c.clutDefined) Feed(decoder, NumberedClut());
  // A 720 x 576 display definition: the canvas does not grow, its edge cuts.
  Feed(decoder, DisplayDefinitionSegment(kPage, 0, 719, 575));
  // Greyscale and contrast never touch fills.
  decoder.SetGreyscale(true);
  decoder.SetContrastEnabled(true);
  RegionComposition region = Region(1, 30, 3);
  region.fill = c.fill;
  region.depth = c.depth;
  region.levelOfCompatibility = c.level;
  region.pixelCode8 = 0xA5;  // 16 entries: entry 0xA
  region.pixelCode4 = 0x3;
  region.pixelCode2 = 2;  // through the 2_to_4 map: entry 8
  Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{1, 700, 574}}));
  EXPECT_EQ(Feed(decoder, RegionCompositionSegment(kPage, region)), 0);
  Image expected(720, 576);
  if (c.painted) expected.Fill(700, 574, 20, 2, c.colour);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

const FillCase kFillCases[] = {
    {"EightBitDepthAnyLevel", true, 3, 3, true, true, Entry(0xA)},
    {"FourBitDepthLevelTwo", true, 2, 2, true, true, Entry(3)},
    {"FourBitDepthLevelOne", true, 2, 1, true, true, Entry(3)},
    {"FourBitDepthLevelThree", true, 2, 3, true, false, 0},
    {"TwoBitDepthLevelOne", true, 1, 1, true, true, Entry(8)},
    {"TwoBitDepthLevelTwo", true, 1, 2, true, false, 0},
    {"FillFlagClear", false, 3, 3, true, false, 0},
    {"NoSuchClut", true, 3, 3, false, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegionFillTest, ::testing::ValuesIn(kFillCases),
                         CaseName<FillCase>);

TEST(DrawnAreaTest, RegionWithoutObjectsClearsTheDrawnArea) {
  CSubtitleDecoder decoder;
  // A 720 x 576 display definition: the canvas does not grow, its edge cuts.
  Feed(decoder, DisplayDefinitionSegment(kPage, 0, 719, 575));
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}, {2, 600, 500}}),
                    RegionCompositionSegment(kPage, Region(1, 4, 2))});
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1, 2}}));
  // Region 2 starts a new drawn area (after object data) and has no objects.
  RegionComposition empty = Region(2, 200, 76, {});
  EXPECT_EQ(Feed(decoder, RegionCompositionSegment(kPage, empty)), dvbsub::PageChanged);
  Image expected(720, 576);
  for (int row : {0, 1}) expected.Row(0, row, {kRed, kGreen});  // outside region 2: kept
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));

  // Draw inside region 2 up to the canvas corner, then clear: the last column
  // and row are cleared too.
  RegionComposition corner =
      Region(2, 200, 76, {{.objectId = 3, .horizontalPosition = 118, .verticalPosition = 74}});
  Feed(decoder, RegionCompositionSegment(kPage, corner));
  Feed(decoder, ObjectDataFromPixels(kPage, 3, 4, {{1, 2}}));
  expected.Row(718, 574, {kRed, kGreen});
  expected.Row(718, 575, {kRed, kGreen});
  ASSERT_TRUE(CanvasEquals(decoder.canvas(), expected));
  EXPECT_EQ(Feed(decoder, RegionCompositionSegment(kPage, empty)), dvbsub::PageChanged);
  expected.ClearAlpha(718, 574, 2, 2);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

TEST(DrawnAreaTest, CleanCanvasIsNotClearedEvenAfterFills) {
  CSubtitleDecoder decoder;
  Feed(decoder, NumberedClut());
  RegionComposition filled = Region(1, 10, 2, {});
  filled.fill = true;
  filled.pixelCode4 = 1;
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}),
                    RegionCompositionSegment(kPage, filled)});
  Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 10}}));
  Image expected(720, 576);
  expected.Fill(0, 0, 10, 2, Entry(1));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

TEST(DrawnAreaTest, WithoutTrackingTheWholeCanvasIsCleared) {
  for (bool track : {true, false}) {
    SCOPED_TRACE(track);
    CSubtitleDecoder decoder;
    decoder.SetTrackDrawnArea(track);
    FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}, {2, 100, 100}}),
                      RegionCompositionSegment(kPage, Region(1, 4, 2)),
                      RegionCompositionSegment(kPage, Region(2, 4, 2, {{.objectId = 2}}))});
    Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}}));
    Feed(decoder, ObjectDataFromPixels(kPage, 2, 4, {{2}}));
    // Region 1 again, after object data: with tracking, the drawn area is
    // region 1 alone.
    Feed(decoder, RegionCompositionSegment(kPage, Region(1, 4, 2)));
    Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{1, 1, 0}}));
    Image expected(720, 576);
    expected.Fill(0, 0, 1, 2, kRed & 0x00FFFFFF);
    expected.Fill(100, 100, 1, 2, track ? kGreen : kGreen & 0x00FFFFFF);
    EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
  }
}

TEST(RegionCompositionTest, RegionNotOnThePageIsStoredForALaterPage) {
  CSubtitleDecoder decoder;
  Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}));
  EXPECT_EQ(Feed(decoder, RegionCompositionSegment(kPage, Region(2, 4, 2))), 0);
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}})), 0);
  // A later page lists region 2: its stored record places object 1.
  Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{2, 50, 60}}));
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}})), dvbsub::ObjectProcessed);
  Image expected(720, 576);
  expected.Fill(50, 60, 1, 2, kRed);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

// Walks a PES data field the way the component does.
TEST(DisplaySetTest, WholePesDataFieldDecodes) {
  const Bytes pes =
      PesDataField({DisplayDefinitionSegment(kPage, 0, 719, 575),
                    PageCompositionSegment(kPage, 7, 0, 0, {{1, 20, 30}}),
                    RegionCompositionSegment(kPage, Region(1, 8, 4)), NumberedClut(),
                    ObjectDataFromPixels(kPage, 1, 4, {{1, 1, 2}, {3, 3, 3}}),
                    EndOfDisplaySetSegment(kPage), PageCompositionSegment(kPage, 9, 0, 0, {})});
  ASSERT_EQ(pes[0], 0x20);
  ASSERT_EQ(pes[1], 0x00);
  CSubtitleDecoder decoder;
  uint8_t flags = 0;
  uint8_t timeOut = 0;
  int32_t offset = 2;
  const int32_t length = static_cast<int32_t>(pes.size());
  while (offset < length && pes[offset] == 0x0F) {
    int32_t total = 0;
    const uint8_t result = decoder.ProcessSegment(pes.data() + offset, length - offset, &total,
                                                  kPage, kPage, &timeOut);
    flags |= result;
    offset += total;
    if (result & dvbsub::EndOfDisplaySet) break;
  }
  EXPECT_EQ(flags, dvbsub::EndOfDisplaySet | dvbsub::ObjectProcessed | dvbsub::PageChanged);
  EXPECT_EQ(timeOut, 7);
  EXPECT_EQ(offset, length - 1 - 8);  // stopped before the last page
  Image expected(720, 576);
  expected.Row(20, 30, {Entry(1), Entry(1), Entry(2)});
  expected.Row(20, 31, {Entry(3), Entry(3), Entry(3)});
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

TEST(ResetTest, ForgetsThePageKeepsCluts) {
  CSubtitleDecoder decoder;
  Feed(decoder, NumberedClut());
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}),
                    RegionCompositionSegment(kPage, Region(1, 4, 2))});
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}}));
  decoder.Reset();
  Image expected(720, 576);
  expected.Fill(0, 0, 1, 2, Entry(1) & 0x00FFFFFF);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}})), 0);
  // The same page again counts as new; the CLUT is still there.
  EXPECT_EQ(Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}})),
            dvbsub::PageChanged);
  Feed(decoder, RegionCompositionSegment(kPage, Region(1, 4, 2)));
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{2}}));
  expected.Fill(0, 0, 1, 2, Entry(2));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

}  // namespace
}  // namespace velmora::testing
