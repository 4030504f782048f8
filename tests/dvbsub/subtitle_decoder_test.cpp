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

// A drawn object, then a second page composition: the canvas shows region 1
// where the new page lists it; an acquisition point or mode change of a new
// version starts an epoch without the regions of the last one.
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
  Image shown(720, 576);
  const std::vector<PageRegionEntry> none;
  for (const PageRegionEntry& at : c.first.empty() || c.secondState != 0 ? none : c.second) {
    if (at.regionId != 1) continue;
    for (int row : {0, 1})
      shown.Row(at.horizontalAddress, at.verticalAddress + row, {kRed, kGreen});
  }
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), shown));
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
  // Region 16, the 17th entry, is not on the page (its object is drawn into
  // it, not shown); region 15 is.
  Feed(decoder, RegionCompositionSegment(kPage, Region(16, 2, 2, {{.objectId = 1}})));
  Feed(decoder, RegionCompositionSegment(kPage, Region(15, 2, 2, {{.objectId = 2}})));
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}})), dvbsub::ObjectProcessed);
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 2, 4, {{1}})), dvbsub::ObjectProcessed);
  Image expected(720, 576);
  expected.Fill(150, 0, 1, 2, kRed);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));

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

// A fill sets the region's pixel code of its depth, whatever the level of
// compatibility; a region new to its slot starts filled even without the
// flag. The colour is that of the region's CLUT, or of the default CLUT of its
// depth when none was defined.
TEST_P(RegionFillTest, FillsWithTheRegionsPixelCode) {
  const FillCase& c = GetParam();
  CSubtitleDecoder decoder;
  if (c.clutDefined) Feed(decoder, NumberedClut());
  // A 720 x 576 display definition: the canvas does not grow, its edge cuts.
  Feed(decoder, DisplayDefinitionSegment(kPage, 0, 719, 575));
  RegionComposition region = Region(1, 30, 3);
  region.fill = c.fill;
  region.depth = c.depth;
  region.levelOfCompatibility = c.level;
  region.pixelCode8 = 0xA5;  // 16 entries: entry 0xA
  region.pixelCode4 = 0x3;
  region.pixelCode2 = 2;
  Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{1, 700, 574}}));
  EXPECT_EQ(Feed(decoder, RegionCompositionSegment(kPage, region)), 0);
  Image expected(720, 576);
  if (c.painted) expected.Fill(700, 574, 20, 2, c.colour);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

const FillCase kFillCases[] = {
    // The CLUT defines only 4-bit entries: 8- and 2-bit regions show the
    // default tables (256 entries: 0xA5 is red 127 + 43, green 127 + 85,
    // blue 127 + 43; 4 entries: 2 is black).
    {"EightBitDepthAnyLevel", true, 3, 3, true, true, Argb(255, 170, 212, 170)},
    {"FourBitDepthLevelTwo", true, 2, 2, true, true, Entry(3)},
    {"FourBitDepthLevelOne", true, 2, 1, true, true, Entry(3)},
    {"FourBitDepthLevelThree", true, 2, 3, true, true, Entry(3)},
    {"TwoBitDepthLevelOne", true, 1, 1, true, true, Argb(255, 0, 0, 0)},
    {"TwoBitDepthLevelTwo", true, 1, 2, true, true, Argb(255, 0, 0, 0)},
    {"NewRegionWithoutTheFlag", false, 2, 2, true, true, Entry(3)},
    {"NoSuchClutTakesTheDefault", true, 3, 3, false, true, Argb(255, 170, 212, 170)},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegionFillTest, ::testing::ValuesIn(kFillCases),
                         CaseName<FillCase>);

// A 16-entry CLUT 9 whose entry 0 is transparent and entry i (1 to 15) black
// with alpha 255 - 10 i, as broadcasts send them.
Bytes TransparentZeroClut(uint8_t version = 0) {
  std::vector<ClutEntry> entries;
  entries.push_back({.entryId = 0, .flag4 = true, .y = 0});
  for (uint8_t i = 1; i < 16; ++i) {
    entries.push_back({.entryId = i, .flag4 = true, .y = 16, .t = static_cast<uint8_t>(10 * i)});
  }
  return ClutDefinitionSegment(kPage, 9, version, entries);
}

// Live subtitles add a word at a time: a normal-case page that sends region 1
// again with no objects and no fill keeps what the region shows.
TEST(CumulativeRegionTest, AnEmptyRegionUpdateKeepsThePixels) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 1, {{1, 0, 0}, {2, 0, 10}}),
                    RegionCompositionSegment(kPage, Region(1, 4, 2)),
                    RegionCompositionSegment(kPage, Region(2, 4, 2, {{.objectId = 2}})),
                    TransparentZeroClut(), ObjectDataFromPixels(kPage, 1, 4, {{1, 2}}),
                    EndOfDisplaySetSegment(kPage)});
  const uint8_t flags =
      FeedAll(decoder, {PageCompositionSegment(kPage, 5, 1, 0, {{1, 0, 0}, {2, 0, 10}}),
                        RegionCompositionSegment(kPage, Region(1, 4, 2, {})),
                        RegionCompositionSegment(kPage, Region(2, 4, 2, {{.objectId = 2}})),
                        ObjectDataFromPixels(kPage, 2, 4, {{3}}), EndOfDisplaySetSegment(kPage)});
  EXPECT_TRUE(flags & dvbsub::PageChanged);
  Image expected(720, 576);
  for (int row : {0, 1}) expected.Row(0, row, {Entry(1), Entry(2)});
  expected.Fill(0, 10, 1, 2, Entry(3));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

// At an acquisition point these encoders fill every region before sending
// its CLUT: the fill is kept as a pixel code and shown in the colour the CLUT
// of the display set gives it.
TEST(CumulativeRegionTest, AFillBeforeItsClutTakesTheClutOfTheDisplaySet) {
  CSubtitleDecoder decoder;
  RegionComposition filled = Region(1, 4, 2);
  filled.fill = true;
  filled.pixelCode4 = 5;
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 1, {{1, 0, 0}}),
                    RegionCompositionSegment(kPage, filled), TransparentZeroClut(),
                    ObjectDataFromPixels(kPage, 1, 4, {{1}}), EndOfDisplaySetSegment(kPage)});
  Image expected(720, 576);
  expected.Fill(0, 0, 4, 2, Entry(5));
  expected.Fill(0, 0, 1, 2, Entry(1));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

// Only the regions the current page lists are shown; the others keep their
// pixels for a later page.
TEST(CumulativeRegionTest, APageWithoutRegionsShowsNothing) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 1, {{1, 0, 0}}),
                    RegionCompositionSegment(kPage, Region(1, 4, 2)), TransparentZeroClut(),
                    ObjectDataFromPixels(kPage, 1, 4, {{1, 2}}), EndOfDisplaySetSegment(kPage)});
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 1, 0, {}), EndOfDisplaySetSegment(kPage)});
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), Image(720, 576)));
  FeedAll(decoder,
          {PageCompositionSegment(kPage, 5, 2, 0, {{1, 30, 40}}), EndOfDisplaySetSegment(kPage)});
  Image expected(720, 576);
  for (int row : {40, 41}) expected.Row(30, row, {Entry(1), Entry(2)});
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

// A page composition sent twice in one display set (before and after the
// objects) with its version starts no second epoch.
TEST(CumulativeRegionTest, APageRepeatedWithItsVersionKeepsWhatWasDrawn) {
  CSubtitleDecoder decoder;
  FeedAll(decoder,
          {PageCompositionSegment(kPage, 5, 3, 2, {{1, 0, 0}}),
           RegionCompositionSegment(kPage, Region(1, 4, 2)), TransparentZeroClut(),
           ObjectDataFromPixels(kPage, 1, 4, {{1, 2}}),
           PageCompositionSegment(kPage, 5, 3, 2, {{1, 0, 0}}), EndOfDisplaySetSegment(kPage)});
  Image expected(720, 576);
  for (int row : {0, 1}) expected.Row(0, row, {Entry(1), Entry(2)});
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

TEST(RegionCompositionTest, RegionNotOnThePageIsStoredForALaterPage) {
  CSubtitleDecoder decoder;
  Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}));
  EXPECT_EQ(Feed(decoder, RegionCompositionSegment(kPage, Region(2, 4, 2))), 0);
  // Drawn into region 2, not shown.
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}})), dvbsub::ObjectProcessed);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), Image(720, 576)));
  // A later page lists region 2 and shows what it holds.
  Feed(decoder, PageCompositionSegment(kPage, 5, 1, 0, {{2, 50, 60}}));
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{0, 1}}));
  Image expected(720, 576);
  expected.Fill(51, 60, 1, 2, kRed);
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
  // The region starts filled with code 0, here opaque black.
  Image expected(720, 576);
  expected.Fill(20, 30, 8, 4, Entry(0));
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
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
  EXPECT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}})), 0);
  // The same page again counts as new; the CLUT is still there.
  EXPECT_EQ(Feed(decoder, PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}})),
            dvbsub::PageChanged);
  Feed(decoder, RegionCompositionSegment(kPage, Region(1, 4, 2)));
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{2}}));
  expected.Fill(0, 0, 4, 2, Entry(0));  // a region new to its slot starts filled
  expected.Fill(0, 0, 1, 2, Entry(2));
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

}  // namespace
}  // namespace velmora::testing
