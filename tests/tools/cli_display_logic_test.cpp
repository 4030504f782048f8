// When velmora extract starts and ends a subtitle, on a stream built for the
// purpose: a repeated unchanged page keeps the subtitle, a new image on an
// unchanged page replaces it, a changed page ends it, and the page time-out
// ends the last one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/dvbsub_writer.h"
#include "support/ts_writer.h"
#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kPmtPid = 0x20;
constexpr uint16_t kSubtitlePid = 0x30;
constexpr uint16_t kPcrPid = 0x31;
constexpr uint16_t kPage = 1;
constexpr int64_t kOrigin = 900000;

// A 40 x 10 block whose rows show the pattern number as stripes of codes 1
// and 2, so that two patterns differ in pixels but not in size.
std::vector<std::vector<uint8_t>> Pattern(int pattern) {
  std::vector<std::vector<uint8_t>> rows(10, std::vector<uint8_t>(40, 1));
  for (int x = 0; x < 40; ++x) rows[pattern % 10][x] = 2;
  return rows;
}

Bytes DisplaySet(uint8_t version, uint8_t pageState, uint8_t timeOut, int pattern) {
  RegionComposition region;
  region.regionId = 0;
  region.version = version;
  region.width = 40;
  region.height = 10;
  region.depth = 1;
  region.objects.push_back({/*objectId=*/1, 0, 0, 0, 0, 0, 0});
  std::vector<ClutEntry> clut(3);
  for (uint8_t i = 0; i < 3; ++i) {
    clut[i].entryId = i;
    clut[i].flag2 = true;
    clut[i].y = i == 0 ? 0 : (i == 1 ? 235 : 16);
  }
  return PesDataField({
      PageCompositionSegment(kPage, timeOut, version, pageState, {{0, 100, 200}}),
      RegionCompositionSegment(kPage, region),
      ClutDefinitionSegment(kPage, 0, version, clut),
      ObjectDataFromPixels(kPage, 1, 2, Pattern(pattern)),
      EndOfDisplaySetSegment(kPage),
  });
}

Bytes ClearSet(uint8_t version) {
  return PesDataField(
      {PageCompositionSegment(kPage, 10, version, 0, {}), EndOfDisplaySetSegment(kPage)});
}

fs::path BuildStream(const fs::path& folder) {
  uint8_t patCc = 0, pmtCc = 0, pcrCc = 0, subCc = 0;
  Bytes stream = SectionPackets(0, MakePat(1, {{1, kPmtPid}}), patCc);
  Append(stream, SectionPackets(
                     kPmtPid,
                     MakePmt(1, kPcrPid,
                             {{0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, 1, 1}})}}),
                     pmtCc));
  PacketOptions pcr;
  pcr.pcr = kOrigin;
  pcr.adaptationOnly = true;
  Append(stream, MakePacket(kPcrPid, pcrCc, {}, pcr));
  struct Step {
    int64_t ms;
    Bytes data;
  };
  const Step steps[] = {
      {1000, DisplaySet(0, /*mode change*/ 2, 10, 1)},
      {2000, DisplaySet(1, /*normal*/ 0, 10, 1)},  // the same again: kept
      {3000, DisplaySet(2, 0, 10, 2)},             // same page, new pixels: replaced
      {4000, DisplaySet(3, 2, /*timeOut=*/2, 3)},  // changed page
      {8000, ClearSet(4)},                         // after the time-out: nothing to end
  };
  for (const Step& step : steps) {
    Append(stream, PesPackets(kSubtitlePid,
                              MakePes(step.data, {.streamId = 0xBD, .pts = kOrigin + step.ms * 90}),
                              subCc));
  }
  // Null packets up to more than one analysis chunk.
  uint8_t nullCc = 0;
  const Bytes filler(184, 0xFF);
  while (stream.size() < 200000) Append(stream, MakePacket(0x1FFF, nullCc++, filler));
  WriteFile(folder / "logic.ts", stream);
  return folder / "logic.ts";
}

TEST(ToolDisplayLogicTest, StartsAndEndsSubtitlesByPageAndTimeOut) {
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  const fs::path folder = FreshFolder("logic");
  const fs::path source = BuildStream(folder);
  const ToolRun run =
      RunTool("extract " + Quote(source.string()) + " -o " + Quote((folder / "out").string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Json index;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(folder / "out" / "pid48_eng" / "subtitles.json"), index, error))
      << error;
  struct Expected {
    int64_t start, end;
    const char* reason;
  };
  const Expected expected[] = {
      {1000, 3000, "replaced"}, {3000, 4000, "page_changed"}, {4000, 6000, "time_out"}};
  ASSERT_EQ(index["subtitles"].items.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Json& s = index["subtitles"][i];
    SCOPED_TRACE(i);
    EXPECT_EQ(s["start_ms"].Int(), expected[i].start);
    EXPECT_EQ(s["end_ms"].Int(), expected[i].end);
    EXPECT_EQ(s["end_reason"].text, expected[i].reason);
    EXPECT_EQ(s["x"].Int(), 100);
    EXPECT_EQ(s["y"].Int(), 200);
    EXPECT_EQ(s["width"].Int(), 40);
    EXPECT_EQ(s["height"].Int(), 10);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora::testing
