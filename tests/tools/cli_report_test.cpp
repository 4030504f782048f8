// velmora report on streams built for the purpose, two minutes each, one
// program with a PCR every 100 ms and display sets every 500 ms: a subtitle
// PID cut out for 20 s in the middle, one signalled but never sent, one with
// two display sets missing their end segment, one whose PTS runs back 8 s.
// The report names each where it happened, within a second.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/dvbsub_writer.h"
#include "support/ts_writer.h"
#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kPmtPid = 0x20;
constexpr uint16_t kPcrPid = 0x31;
constexpr uint16_t kCutPid = 0x40;
constexpr uint16_t kSilentPid = 0x41;
constexpr uint16_t kUnendedPid = 0x42;
constexpr uint16_t kBackwardsPid = 0x43;
constexpr uint16_t kPage = 1;
constexpr int64_t kOrigin = 900000;
constexpr int64_t kLengthMs = 120000;
constexpr int64_t kToleranceMs = 1000;

std::vector<std::vector<uint8_t>> Block() {
  return std::vector<std::vector<uint8_t>>(10, std::vector<uint8_t>(40, 1));
}

// The same page each time (time-out 1 s), so that one subtitle stays on
// screen while the sets come. An unended set also leaves out its CLUT (the
// one before holds): the library takes a set with every part but its end as
// ended, which the tool cannot tell apart.
Bytes DisplaySet(uint8_t version, bool withEnd) {
  RegionComposition region;
  region.version = version;
  region.width = 40;
  region.height = 10;
  region.depth = 1;
  region.objects.push_back({/*objectId=*/1, 0, 0, 0, 0, 0, 0});
  std::vector<ClutEntry> clut(2);
  for (uint8_t i = 0; i < 2; ++i) {
    clut[i].entryId = i;
    clut[i].flag2 = true;
    clut[i].y = i == 0 ? 0 : 235;
  }
  std::vector<Bytes> segments = {PageCompositionSegment(kPage, 1, version, 0, {{0, 100, 200}}),
                                 RegionCompositionSegment(kPage, region)};
  if (withEnd) segments.push_back(ClutDefinitionSegment(kPage, 0, version, clut));
  segments.push_back(ObjectDataFromPixels(kPage, 1, 2, Block()));
  if (withEnd) segments.push_back(EndOfDisplaySetSegment(kPage));
  return PesDataField(segments);
}

struct Faults {
  bool cut = true;        // kCutPid sends nothing from 50 s to 70 s
  bool silent = true;     // kSilentPid is signalled and never sent
  bool unended = true;    // kUnendedPid's sets at 30 s and 31 s lack their end
  bool backwards = true;  // kBackwardsPid's PTS runs 8 s behind from 40 s on
};

fs::path BuildStream(const fs::path& path, const Faults& faults) {
  uint8_t patCc = 0, pmtCc = 0, sdtCc = 0, pcrCc = 0;
  std::map<uint16_t, uint8_t> cc;
  std::vector<PmtStream> streams;
  std::vector<uint16_t> pids = {kCutPid};
  if (faults.silent) pids.push_back(kSilentPid);
  if (faults.unended) pids.push_back(kUnendedPid);
  if (faults.backwards) pids.push_back(kBackwardsPid);
  for (uint16_t pid : pids) {
    streams.push_back({0x06, pid, SubtitlingDescriptor({{"eng", 0x10, kPage, kPage}})});
  }
  Bytes stream;
  auto tables = [&] {
    Append(stream, SectionPackets(0, MakePat(1, {{1, kPmtPid}}), patCc));
    Append(stream, SectionPackets(kPmtPid, MakePmt(1, kPcrPid, streams), pmtCc));
    Append(stream, SectionPackets(0x11, MakeSdt(1, 1, {{1, "Tests", "Report <&> one"}}), sdtCc));
  };
  uint8_t version = 0;
  for (int64_t ms = 0; ms < kLengthMs; ms += 100) {
    if (ms % 500 == 0) tables();
    PacketOptions pcr;
    pcr.pcr = kOrigin + ms * 90;
    pcr.adaptationOnly = true;
    Append(stream, MakePacket(kPcrPid, pcrCc, {}, pcr));
    ++pcrCc;
    if (ms % 500 != 0) continue;
    ++version;
    for (uint16_t pid : pids) {
      if (pid == kSilentPid) continue;
      if (pid == kCutPid && faults.cut && ms >= 50000 && ms < 70000) continue;
      const bool withEnd = !(pid == kUnendedPid && (ms == 30000 || ms == 31000));
      const int64_t ptsMs = pid == kBackwardsPid && ms >= 40000 ? ms - 8000 : ms;
      Append(stream, PesPackets(pid,
                                MakePes(DisplaySet(version, withEnd),
                                        {.streamId = 0xBD, .pts = kOrigin + ptsMs * 90}),
                                cc[pid]));
    }
  }
  WriteFile(path, stream);
  return path;
}

// The documents of a --json run, one per source, one after the other.
std::vector<Json> Documents(const std::string& text) {
  std::vector<Json> documents;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find("\n}\n", begin);
    if (end == std::string::npos) break;
    Json document;
    std::string error;
    EXPECT_TRUE(ParseJson(text.substr(begin, end + 2 - begin), document, error)) << error;
    documents.push_back(document);
    begin = end + 3;
  }
  return documents;
}

const Json* StreamOf(const Json& document, int64_t pid) {
  for (const Json& program : document["programs"].items) {
    for (const Json& stream : program["subtitle_streams"].items) {
      if (stream["pid"].Int() == pid) return &stream;
    }
  }
  return nullptr;
}

class ToolReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
    folder_ = FreshFolder("report");
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(ToolReportTest, NamesEachFaultAtItsTime) {
  const fs::path source = BuildStream(folder_ / "faults.ts", Faults{});
  const ToolRun run = RunTool("report --json --gap 10 " + Quote(source.string()));
  // A signalled stream without data outranks the gap.
  EXPECT_EQ(run.exitCode, 9) << run.err;
  const std::vector<Json> documents = Documents(run.out);
  ASSERT_EQ(documents.size(), 1u) << run.out;
  const Json& report = documents[0];
  ASSERT_EQ(report["programs"].items.size(), 1u);
  const Json& program = report["programs"][0];
  EXPECT_EQ(program["service_name"].text, "Report <&> one");
  EXPECT_EQ(program["time_origin"].text, "first_pcr");
  EXPECT_NEAR(program["duration_ms"].Int(), kLengthMs, kToleranceMs);

  const Json* cut = StreamOf(report, kCutPid);
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE((*cut)["signalled"].boolean);
  EXPECT_TRUE((*cut)["carried"].boolean);
  ASSERT_EQ((*cut)["gaps"].items.size(), 1u) << run.out;
  EXPECT_NEAR((*cut)["gaps"][0]["start_ms"].Int(), 50000, kToleranceMs);
  EXPECT_NEAR((*cut)["gaps"][0]["end_ms"].Int(), 70000, kToleranceMs);
  EXPECT_EQ((*cut)["display_sets"].Int(), (kLengthMs - 20000) / 500);
  // On screen but for the cut, less the 1 s time-out the last set held.
  EXPECT_NEAR((*cut)["coverage"].number, (kLengthMs - 19000.0) / kLengthMs, 0.02);
  EXPECT_EQ((*cut)["continuity_errors"].Int(), 0);
  EXPECT_GT((*cut)["packets"].Int(), 0);

  const Json* silent = StreamOf(report, kSilentPid);
  ASSERT_NE(silent, nullptr);
  EXPECT_TRUE((*silent)["signalled"].boolean);
  EXPECT_FALSE((*silent)["carried"].boolean);
  EXPECT_EQ((*silent)["display_sets"].Int(), 0);
  EXPECT_EQ((*silent)["coverage"].number, 0.0);
  ASSERT_EQ((*silent)["gaps"].items.size(), 1u);  // the whole programme
  EXPECT_EQ((*silent)["gaps"][0]["start_ms"].Int(), 0);

  const Json* unended = StreamOf(report, kUnendedPid);
  ASSERT_NE(unended, nullptr);
  ASSERT_EQ((*unended)["unended_display_sets"].items.size(), 2u) << run.out;
  EXPECT_NEAR((*unended)["unended_display_sets"][0]["start_ms"].Int(), 30000, kToleranceMs);
  EXPECT_NEAR((*unended)["unended_display_sets"][1]["start_ms"].Int(), 31000, kToleranceMs);
  EXPECT_TRUE((*unended)["gaps"].items.empty());
  EXPECT_TRUE((*unended)["pts_faults"].items.empty());

  const Json* backwards = StreamOf(report, kBackwardsPid);
  ASSERT_NE(backwards, nullptr);
  ASSERT_EQ((*backwards)["pts_faults"].items.size(), 1u) << run.out;
  const Json& fault = (*backwards)["pts_faults"][0];
  EXPECT_EQ(fault["kind"].text, "backwards");
  EXPECT_NEAR(fault["at_ms"].Int(), 40000, kToleranceMs);
  EXPECT_NEAR(fault["step_ms"].Int(), -7500, kToleranceMs);
  EXPECT_TRUE((*backwards)["unended_display_sets"].items.empty());
}

// The exit status tells a script what it needs: 0 when every signalled
// stream carried data within the gap limit, 10 for a gap over it.
struct StatusCase {
  const char* name;
  Faults faults;
  const char* options;
  int exitCode;
};

class ToolReportStatusTest : public ToolReportTest,
                             public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ToolReportStatusTest, ExitStatus) {
  const StatusCase& c = GetParam();
  const fs::path source = BuildStream(folder_ / "status.ts", c.faults);
  const ToolRun run = RunTool(std::string("report ") + c.options + " " + Quote(source.string()));
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Tool, ToolReportStatusTest,
    ::testing::Values(StatusCase{"CleanStream", {false, false, false, false}, "", 0},
                      StatusCase{"CutUnderTheDefaultLimit", {true, false, false, false}, "", 0},
                      StatusCase{"CutOverTheLimit", {true, false, false, false}, "--gap 15", 10},
                      StatusCase{"CutUnderTheLimit", {true, false, false, false}, "--gap=25", 0},
                      StatusCase{"SignalledNeverSent", {false, true, false, false}, "", 9}),
    [](const ::testing::TestParamInfo<StatusCase>& param) { return param.param.name; });

// The text table names every stream and fault; names from the stream come
// through as they are.
TEST_F(ToolReportTest, TextTableNamesStreamsAndFaults) {
  const fs::path source = BuildStream(folder_ / "faults.ts", Faults{});
  const ToolRun run = RunTool("report --gap 10 " + Quote(source.string()));
  EXPECT_EQ(run.exitCode, 9) << run.err;
  for (const char* text :
       {"\"Report <&> one\"", "0x0040", "0x0041", "0x0042", "0x0043", " NO ",
        "gap 00:00:49.500 - 00:01:10.000", "display set without end segment at 00:00:30.000",
        "PTS backwards at 00:00:40."}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << " missing from:\n" << run.out;
  }
}

// --json-lines: the events in the order they happened, each on its line,
// then one summary line per source.
TEST_F(ToolReportTest, JsonLinesGiveEventsAsTheyHappen) {
  const fs::path source = BuildStream(folder_ / "faults.ts", Faults{});
  const ToolRun run = RunTool("report --json-lines --gap 10 " + Quote(source.string()));
  EXPECT_EQ(run.exitCode, 9) << run.err;
  std::istringstream lines(run.out);
  std::vector<Json> events;
  size_t summaries = 0;
  for (std::string line; std::getline(lines, line);) {
    Json value;
    std::string error;
    ASSERT_TRUE(ParseJson(line, value, error)) << error << ": " << line;
    if (value.Has("event")) {
      events.push_back(value);
    } else {
      ++summaries;
      EXPECT_TRUE(value.Has("programs"));
    }
  }
  EXPECT_EQ(summaries, 1u);
  auto find = [&](const char* type, int64_t pid) -> const Json* {
    for (const Json& e : events) {
      if (e["event"].text == type && e["pid"].Int() == pid) return &e;
    }
    return nullptr;
  };
  const Json* appeared = find("stream_appeared", kCutPid);
  ASSERT_NE(appeared, nullptr) << run.out;
  EXPECT_NEAR((*appeared)["at_ms"].Int(), 0, kToleranceMs);
  const Json* began = find("gap_began", kCutPid);
  ASSERT_NE(began, nullptr) << run.out;
  EXPECT_NEAR((*began)["start_ms"].Int(), 50000, kToleranceMs);
  EXPECT_NEAR((*began)["at_ms"].Int(), 60000, kToleranceMs);  // once the limit passed
  const Json* ended = find("gap_ended", kCutPid);
  ASSERT_NE(ended, nullptr);
  EXPECT_NEAR((*ended)["end_ms"].Int(), 70000, kToleranceMs);
  EXPECT_LT(began, ended);
  ASSERT_NE(find("gap_began", kSilentPid), nullptr);
  ASSERT_NE(find("unended_display_set", kUnendedPid), nullptr);
  ASSERT_NE(find("pts_backwards", kBackwardsPid), nullptr);
}

// Several sources at once, each its own document in the order given.
TEST_F(ToolReportTest, SeveralSourcesEachTheirOwnDocument) {
  const fs::path faulty = BuildStream(folder_ / "faulty.ts", Faults{});
  const fs::path clean = BuildStream(folder_ / "clean.ts", {false, false, false, false});
  const ToolRun run =
      RunTool("report --json " + Quote(clean.string()) + " " + Quote(faulty.string()));
  EXPECT_EQ(run.exitCode, 9) << run.err;
  const std::vector<Json> documents = Documents(run.out);
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0]["source"].text, clean.string());
  EXPECT_EQ(documents[1]["source"].text, faulty.string());
  EXPECT_EQ(StreamOf(documents[0], kSilentPid), nullptr);
  EXPECT_NE(StreamOf(documents[1], kSilentPid), nullptr);
}

// Bad input gets a clear error and its own status.
TEST_F(ToolReportTest, BadInputIsRefusedClearly) {
  WriteFile(folder_ / "text.ts", Bytes(4000, 'x'));
  struct Case {
    std::string arguments;
    int exitCode;
    const char* says;
  } cases[] = {
      {"report", 1, "at least one SOURCE"},
      {"report --gap 0 x.ts", 1, "--gap wants whole seconds"},
      {"report --frobnicate x.ts", 1, "unknown option --frobnicate"},
      {"report -", 1, "not standard input"},
      {"report " + Quote((folder_ / "missing.ts").string()), 2, "missing.ts"},
      {"report " + Quote((folder_ / "text.ts").string()), 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
}  // namespace velmora::testing
