// Whole lines of mixed runs at each depth: rows of single pixels, short and
// long runs of every code, lines whose length is no multiple of the codes
// the decoder takes in one step, checked pixel by pixel against the default
// CLUT colours of the codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "dvbsub/default_cluts.h"
#include "dvbsub/pixel_map.h"

namespace velmora::testing {
namespace {

constexpr int32_t kRegionWidth = 320;
constexpr int32_t kRegionX = 10;
constexpr int32_t kRegionY = 20;

enum class Pattern { kSingles, kSinglesAndZeros, kMixedRuns };

struct LinesCase {
  std::string description;
  uint8_t depth;  // the region's: 1, 2, 3 for 4, 16, 256 entries
  int bits;       // of the codes in the object
  Pattern pattern;
  int32_t length;  // pixels per line
};

std::vector<std::vector<uint8_t>> Rows(const LinesCase& c) {
  std::mt19937 random(static_cast<uint32_t>(c.length * 31 + c.bits));
  const int codes = 1 << c.bits;
  std::vector<std::vector<uint8_t>> rows(12);
  for (auto& row : rows) {
    while (static_cast<int32_t>(row.size()) < c.length) {
      int run = 1;
      auto code = static_cast<uint8_t>(1 + random() % (codes - 1));
      if (c.pattern == Pattern::kSinglesAndZeros && random() % 3 == 0) code = 0;
      if (c.pattern == Pattern::kMixedRuns) {
        const uint32_t kind = random() % 4;
        run = kind == 0   ? 1
              : kind == 1 ? 2 + static_cast<int>(random() % 8)
              : kind == 2 ? 10 + static_cast<int>(random() % 30)
                          : 40 + static_cast<int>(random() % 200);
        if (random() % 4 == 0) code = 0;
      }
      for (int i = 0; i < run && static_cast<int32_t>(row.size()) < c.length; ++i) {
        row.push_back(code);
      }
    }
  }
  return rows;
}

class PixelRunsTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(PixelRunsTest, DrawsEveryPixelAsItsCodeSays) {
  const LinesCase& c = GetParam();
  RegionComposition region;
  region.regionId = 1;
  region.width = kRegionWidth;
  region.height = 12;
  region.depth = c.depth;
  region.clutId = 9;
  region.objects = {{.objectId = 1, .horizontalPosition = 0, .verticalPosition = 0}};
  dvbsub::CSubtitleDecoder decoder;
  FeedAll(decoder, {PageCompositionSegment(kPage, 5, 0, 0, {{1, kRegionX, kRegionY}}),
                    RegionCompositionSegment(kPage, region)});
  const std::vector<std::vector<uint8_t>> rows = Rows(c);
  ASSERT_EQ(Feed(decoder, ObjectDataFromPixels(kPage, 1, c.bits, rows)), dvbsub::ObjectProcessed);

  // The codes become the region's depth (ETSI EN 300 743, 9 and 10.4) by the
  // decoder's own reduction, tested on its own; the colours come from the
  // default tables. A row's transparent ends stay as the clear left them.
  const dvbsub::DefaultCluts defaults;
  int size = 0;
  const int regionBits = c.depth == 1 ? 2 : c.depth == 2 ? 4 : 8;
  const uint32_t* colours = dvbsub::ClutTable(defaults.tables, regionBits, &size);
  const dvbsub::MapTables maps;
  Image expected(720, 576);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<uint32_t> line;
    for (uint8_t code : rows[r]) {
      const uint8_t index =
          c.bits == 2   ? dvbsub::ClutIndexFor2Bit(code, static_cast<uint16_t>(size), maps)
          : c.bits == 4 ? dvbsub::ClutIndexFor4Bit(code, static_cast<uint16_t>(size), maps)
                        : dvbsub::ClutIndexFor8Bit(code, static_cast<uint16_t>(size));
      line.push_back(colours[index & (size - 1)]);
    }
    size_t first = 0;
    size_t last = line.size();
    while (first < line.size() && (line[first] >> 24) == 0) ++first;
    while (last > first && (line[last - 1] >> 24) == 0) --last;
    for (size_t i = first; i < last; ++i) {
      expected.Set(kRegionX + static_cast<int32_t>(i), kRegionY + static_cast<int32_t>(r), line[i]);
    }
  }
  EXPECT_TRUE(CanvasEquals(decoder.canvas(), expected));
}

const LinesCase kLinesCases[] = {
    {"TwoBitSingles", 1, 2, Pattern::kSingles, 317},
    {"TwoBitSinglesAndZeros", 1, 2, Pattern::kSinglesAndZeros, 301},
    {"TwoBitMixedRuns", 1, 2, Pattern::kMixedRuns, 320},
    {"FourBitSingles", 2, 4, Pattern::kSingles, 319},
    {"FourBitSinglesAndZeros", 2, 4, Pattern::kSinglesAndZeros, 306},
    {"FourBitMixedRuns", 2, 4, Pattern::kMixedRuns, 320},
    {"FourBitShortLine", 2, 4, Pattern::kSingles, 3},
    {"EightBitSingles", 3, 8, Pattern::kSingles, 318},
    {"EightBitSinglesAndZeros", 3, 8, Pattern::kSinglesAndZeros, 299},
    {"EightBitMixedRuns", 3, 8, Pattern::kMixedRuns, 320},
    {"TwoBitIntoSixteen", 2, 2, Pattern::kMixedRuns, 315},
    {"FourBitIntoTheFourEntryTable", 1, 4, Pattern::kSinglesAndZeros, 313},
};

INSTANTIATE_TEST_SUITE_P(Cases, PixelRunsTest, ::testing::ValuesIn(kLinesCases),
                         CaseName<LinesCase>);

}  // namespace
}  // namespace velmora::testing
