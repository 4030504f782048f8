// CLUT definitions: entry forms, colour conversion, CLUT types, versions,
// slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_fixture.h"

namespace velmora::testing {
namespace {

using dvbsub::CSubtitleDecoder;

// Region 1 at (0, 0), 256 x 2, of depth 3 with CLUT id 5; object 1 at (0, 0).
std::vector<Bytes> EightBitRegion(uint8_t clutId = 5) {
  RegionComposition region{.regionId = 1, .width = 256, .height = 2, .depth = 3, .clutId = clutId};
  region.objects = {{.objectId = 1}};
  return {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}),
          RegionCompositionSegment(kPage, region)};
}

// Draws the 8-bit codes on line 0 (and, repeated, line 1) and returns row 0.
std::vector<uint32_t> DrawCodes(CSubtitleDecoder& decoder, const std::vector<uint8_t>& codes) {
  Feed(decoder, ObjectDataFromPixels(kPage, 1, 8, {codes}));
  std::vector<uint32_t> row;
  for (size_t i = 0; i < codes.size(); ++i) {
    row.push_back(CanvasPixel(decoder.canvas(), static_cast<int32_t>(i), 0));
  }
  return row;
}

struct EntryCase {
  std::string description;
  ClutEntry entry;
  uint32_t expected;
};

class ClutEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ClutEntryTest, ConvertsEntry) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, EightBitRegion());
  ClutEntry entry = GetParam().entry;
  entry.entryId = 0xC0;
  entry.flag8 = true;
  // Entry 255 as well, so that the CLUT has 256 entries.
  Feed(decoder,
       ClutDefinitionSegment(kPage, 5, 0, {entry, {.entryId = 255, .flag8 = true, .y = 16}}));
  EXPECT_EQ(DrawCodes(decoder, {0xC0}), std::vector<uint32_t>{GetParam().expected});
}

const EntryCase kEntryCases[] = {
    // 1.164 * 219 = 254.9, truncated.
    {"FullRangeWhite", {.y = 235, .cr = 128, .cb = 128, .t = 0}, Argb(255, 254, 254, 254)},
    // Widened to Y 252, Cr 128, Cb 128: 274.7 clamps to 255.
    {"ReducedWhite",
     {.fullRange = false, .y = 252, .cr = 128, .cb = 128, .t = 0},
     Argb(255, 255, 255, 255)},
    // R 254.4, G -0.5, B -1.0: truncated toward zero, then clamped.
    {"FullRangeRed", {.y = 81, .cr = 240, .cb = 90, .t = 0}, Argb(255, 254, 0, 0)},
    {"YZeroIsTransparent", {.y = 0, .cr = 128, .cb = 128, .t = 0}, Argb(0, 0, 0, 0)},
    {"Translucent", {.y = 235, .cr = 128, .cb = 128, .t = 128}, Argb(127, 254, 254, 254)},
    // T = Y + 1 is translucent like any other T; no rule makes it opaque.
    {"TEqualsYPlusOneStaysTranslucent",
     {.y = 100, .cr = 128, .cb = 128, .t = 101},
     Argb(154, 97, 97, 97)},
    {"ReducedTransparency",
     {.fullRange = false, .y = 16, .cr = 128, .cb = 128, .t = 0xC0},
     Argb(63, 0, 0, 0)},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClutEntryTest, ::testing::ValuesIn(kEntryCases),
                         CaseName<EntryCase>);

// Entry i: black with T = 10 * i, so alpha 255 - 10 * i names the entry.
ClutEntry Numbered(uint8_t id, bool flag2, bool flag4, bool flag8) {
  return {.entryId = id,
          .flag2 = flag2,
          .flag4 = flag4,
          .flag8 = flag8,
          .y = 16,
          .t = static_cast<uint8_t>(10 * id)};
}
constexpr uint32_t EntryColour(int id) { return Argb(255 - 10 * id, 0, 0, 0); }

struct TypeCase {
  std::string description;
  uint8_t depth;  // of the region: 1, 2, 3
  int count;      // entries 0 .. count - 1
  bool flag2, flag4, flag8;
  uint8_t code;  // of the region's depth
  uint32_t expected;
};

class ClutTypeTest : public ::testing::TestWithParam<TypeCase> {};

// A region is shown with the CLUT of its own depth; each entry goes into the
// CLUTs its flags name, the others keep their defaults. However many entries
// a definition carries, codes are never reduced to fit it.
TEST_P(ClutTypeTest, TheRegionsDepthPicksTheTable) {
  const TypeCase& c = GetParam();
  CSubtitleDecoder decoder;
  RegionComposition region{.regionId = 1, .width = 4, .height = 2, .depth = c.depth, .clutId = 5};
  region.objects = {{.objectId = 1}};
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, 0, 0}}),
                    RegionCompositionSegment(kPage, region)});
  std::vector<ClutEntry> entries;
  for (int i = 0; i < c.count; ++i)
    entries.push_back(Numbered(static_cast<uint8_t>(i), c.flag2, c.flag4, c.flag8));
  Feed(decoder, ClutDefinitionSegment(kPage, 5, 0, entries));
  const int bits = c.depth == 1 ? 2 : c.depth == 2 ? 4 : 8;
  Feed(decoder, ObjectDataFromPixels(kPage, 1, bits, {{c.code}}));
  EXPECT_EQ(CanvasPixel(decoder.canvas(), 0, 0), c.expected);
}

const TypeCase kTypeCases[] = {
    // Four colours in a 4-bit region, as simple subtitles send them.
    {"FourEntriesOfAFourBitRegion", 2, 4, false, true, false, 2, EntryColour(2)},
    {"EveryFlagFillsEveryTable", 2, 4, true, true, true, 3, EntryColour(3)},
    {"TwoBitRegion", 1, 4, true, false, false, 3, EntryColour(3)},
    {"EightBitRegion", 3, 6, false, false, true, 5, EntryColour(5)},
    // Entries for another depth leave the region's table at its default:
    // of 256 entries 0x22 is green, of 16 entries 2 is green, of 4 entries 1
    // is white.
    {"FourBitEntriesForAnEightBitRegionStayDefault", 3, 6, false, true, false, 0x22,
     Argb(255, 0, 255, 0)},
    {"OtherDepthLeavesTheDefault", 2, 6, true, false, true, 2, Argb(255, 0, 255, 0)},
    {"TwoBitTableTakesOnlyFourEntries", 1, 6, true, false, false, 1, EntryColour(1)},
    {"NoFlagsLoadNothing", 1, 6, false, false, false, 1, Argb(255, 255, 255, 255)},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClutTypeTest, ::testing::ValuesIn(kTypeCases), CaseName<TypeCase>);

TEST(ClutDefinitionTest, SameVersionIgnoredNewVersionReplacesOnlyItsEntries) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, EightBitRegion());
  Feed(decoder, ClutDefinitionSegment(kPage, 5, 1,
                                      {Numbered(0, 0, 0, 1), Numbered(1, 0, 0, 1),
                                       Numbered(2, 0, 0, 1), Numbered(15, 0, 0, 1)}));
  // Same version, different values: ignored.
  ClutEntry changed = Numbered(1, 0, 0, 1);
  changed.t = 200;
  Feed(decoder, ClutDefinitionSegment(kPage, 5, 1, {changed}));
  EXPECT_EQ(DrawCodes(decoder, {1, 2}), (std::vector<uint32_t>{EntryColour(1), EntryColour(2)}));
  // New version with entry 1 only: entry 2 stays.
  Feed(decoder, ClutDefinitionSegment(kPage, 5, 2, {changed}));
  EXPECT_EQ(DrawCodes(decoder, {1, 2}), (std::vector<uint32_t>{Argb(55, 0, 0, 0), EntryColour(2)}));
}

TEST(ClutDefinitionTest, SeventeenthClutIdReusesSlotZeroUnlessItsVersionMatches) {
  // CLUT id k (slot k) has entry 1 with T = 10 * k.
  const auto define = [](CSubtitleDecoder& decoder, uint8_t id, uint8_t version) {
    ClutEntry entry{.entryId = 1, .flag8 = true, .y = 16, .t = static_cast<uint8_t>(10 * id)};
    Feed(decoder, ClutDefinitionSegment(kPage, id, version, {entry}));
  };
  for (uint8_t version : {0, 1}) {
    SCOPED_TRACE(version);
    CSubtitleDecoder decoder;
    FeedAll(decoder, EightBitRegion(/*clutId=*/0));
    for (uint8_t id = 0; id < 16; ++id) define(decoder, id, 0);
    define(decoder, 16, version);
    const uint32_t drawn = DrawCodes(decoder, {1})[0];
    if (version == 0) {
      EXPECT_EQ(drawn, EntryColour(0));  // CLUT 16 ignored, CLUT 0 kept
    } else {
      // CLUT 0 gone: the region's CLUT 0 falls back to the last defined, 16.
      EXPECT_EQ(drawn, Argb(255 - 160, 0, 0, 0));
    }
  }
}

TEST(ClutDefinitionTest, TruncatedEntryIsNotStored) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, EightBitRegion());
  Bytes segment = ClutDefinitionSegment(
      kPage, 5, 0, {Numbered(0, 0, 0, 1), Numbered(1, 0, 0, 1), Numbered(15, 0, 0, 1)});
  // Cut the last full-range entry in half.
  segment.resize(segment.size() - 3);
  segment[5] = static_cast<uint8_t>(segment.size() - 6);
  Feed(decoder, segment);
  // Entry 15 never written: it keeps its default (85, 85, 85, alpha 128).
  EXPECT_EQ(DrawCodes(decoder, {1, 15}),
            (std::vector<uint32_t>{EntryColour(1), Argb(128, 85, 85, 85)}));
}

TEST(DefaultClutTest, EightBitDefaultMatchesItsDefinition) {
  CSubtitleDecoder decoder;
  FeedAll(decoder, EightBitRegion());
  std::vector<uint8_t> codes;
  for (int i = 0; i < 256; ++i) codes.push_back(static_cast<uint8_t>(i));
  const std::vector<uint32_t> drawn = DrawCodes(decoder, codes);
  for (int i = 0; i < 256; ++i) {
    const auto bit = [i](int n) { return static_cast<uint32_t>((i >> n) & 1); };
    uint32_t expected;
    if ((i & 0x88) == 0 && (i & 0x70) == 0) {
      expected = i == 0 ? 0 : Argb(64, 255 * bit(0), 255 * bit(1), 255 * bit(2));
    } else if ((i & 0x80) == 0) {
      expected = Argb((i & 0x08) ? 128 : 255, 85 * (2 * bit(4) + bit(0)),
                      85 * (2 * bit(5) + bit(1)), 85 * (2 * bit(6) + bit(2)));
    } else if ((i & 0x08) == 0) {
      expected = Argb(255, 127 + 43 * bit(0) + 85 * bit(4), 127 + 43 * bit(1) + 85 * bit(5),
                      127 + 43 * bit(2) + 85 * bit(6));
    } else {
      expected = Argb(255, 43 * bit(0) + 85 * bit(4), 43 * bit(1) + 85 * bit(5),
                      43 * bit(2) + 85 * bit(6));
    }
    EXPECT_EQ(drawn[i], expected) << "index " << i;
  }
}

}  // namespace
}  // namespace velmora::testing
