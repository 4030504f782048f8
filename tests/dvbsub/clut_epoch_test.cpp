// CLUT epochs: an acquisition point or mode change takes each CLUT's next
// definition whatever its version, as encoders that number every definition
// 0 need; a normal case page keeps the version rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_fixture.h"

namespace velmora::testing {
namespace {

using dvbsub::CSubtitleDecoder;

constexpr uint8_t kNormalCase = 0;
constexpr uint8_t kAcquisitionPoint = 1;
constexpr uint8_t kModeChange = 2;
constexpr uint32_t kFirst = Argb(255 - 10, 0, 0, 0);   // entry 1, Y 16, T 10
constexpr uint32_t kSecond = Argb(255 - 90, 0, 0, 0);  // entry 1, Y 16, T 90

Bytes Clut(uint8_t version, uint8_t t) {
  return ClutDefinitionSegment(kPage, 9, version,
                               {{.entryId = 1, .flag4 = true, .y = 16, .t = t},
                                {.entryId = 15, .flag4 = true, .y = 16, .t = 0}});
}

// Region 1 at (10, 20), 4 x 2, 4-bit, CLUT 9, filled with code fill when
// fill is set; object 1 of one code-1 pixel at its origin.
std::vector<Bytes> DisplaySet(uint8_t state, const Bytes& clut, bool fill = false,
                              uint8_t fillCode = 1) {
  RegionComposition region{.regionId = 1,
                           .fill = fill,
                           .width = 4,
                           .height = 2,
                           .depth = 2,
                           .clutId = 9,
                           .pixelCode4 = fillCode};
  region.objects = {{.objectId = 1}};
  return {PageCompositionSegment(kPage, 5, 0, state, {{1, 10, 20}}),
          RegionCompositionSegment(kPage, region), clut, ObjectDataFromPixels(kPage, 1, 4, {{1}}),
          EndOfDisplaySetSegment(kPage)};
}

struct EpochCase {
  std::string description;
  uint8_t secondState;
  uint8_t secondVersion;
  uint32_t expected;
};

class ClutEpochTest : public ::testing::TestWithParam<EpochCase> {};

TEST_P(ClutEpochTest, SecondDisplaySetDrawsWithTheColoursItsEpochAllows) {
  const EpochCase& c = GetParam();
  CSubtitleDecoder decoder;
  FeedAll(decoder, DisplaySet(kModeChange, Clut(0, 10)));
  ASSERT_EQ(CanvasPixel(decoder.canvas(), 10, 20), kFirst);
  FeedAll(decoder, DisplaySet(c.secondState, Clut(c.secondVersion, 90)));
  EXPECT_EQ(CanvasPixel(decoder.canvas(), 10, 20), c.expected);
  EXPECT_EQ(CanvasPixel(decoder.canvas(), 10, 21), c.expected);
}

const EpochCase kEpochCases[] = {
    {"ModeChangeSameVersionTakesTheNewEntries", kModeChange, 0, kSecond},
    {"AcquisitionPointSameVersionTakesTheNewEntries", kAcquisitionPoint, 0, kSecond},
    {"NormalCaseSameVersionKeepsTheFirstEntries", kNormalCase, 0, kFirst},
    {"NormalCaseNewVersionTakesTheNewEntries", kNormalCase, 1, kSecond},
};
INSTANTIATE_TEST_SUITE_P(Cases, ClutEpochTest, ::testing::ValuesIn(kEpochCases),
                         CaseName<EpochCase>);

TEST(ClutEpochTest, OnlyTheFirstDefinitionOfAnEpochIgnoresTheVersion) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, DisplaySet(kModeChange, Clut(0, 10)));
  // In the same epoch a repeated version 0 is ignored again.
  Feed(decoder, Clut(0, 90));
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 4, {{1}}));
  EXPECT_EQ(CanvasPixel(decoder.canvas(), 10, 20), kFirst);
}

TEST(ClutEpochTest, RegionFilledBeforeTheEpochsClutKeepsTheStoredColours) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, DisplaySet(kModeChange, Clut(0, 10)));
  // The fill (code 15) comes before the new CLUT: it is painted with the
  // stored entry, not left transparent; the object after it has the new one.
  FeedAll(decoder, DisplaySet(kAcquisitionPoint, Clut(0, 90), /*fill=*/true, /*fillCode=*/15));
  Image expected(720, 576);
  expected.Fill(10, 20, 4, 2, Argb(255, 0, 0, 0));
  expected.Fill(10, 20, 1, 2, kSecond);
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// A new epoch forgets the CLUTs of the last one: a display set whose CLUT did
// not come shows the default colours, not the stored ones.
TEST(ClutEpochTest, ANewEpochWithoutItsClutShowsTheDefaultColours) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, DisplaySet(kModeChange, Clut(0, 10)));
  ASSERT_EQ(CanvasPixel(decoder.canvas(), 10, 20), kFirst);
  std::vector<Bytes> next = DisplaySet(kModeChange, Clut(0, 10));
  next[0] = PageCompositionSegment(kPage, 5, 1, kModeChange, {{1, 10, 20}});
  next.erase(next.begin() + 2);  // no CLUT
  FeedAll(decoder, next);
  EXPECT_EQ(CanvasPixel(decoder.canvas(), 10, 20), Argb(255, 255, 0, 0));  // default entry 1
}

}  // namespace
}  // namespace velmora::testing
