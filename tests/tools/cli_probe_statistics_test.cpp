// What velmora probe reads from a pass over the whole source: duration,
// start time and bit rate beside ffprobe's, packets per PID beside a count of
// the file's own packets, continuity errors where a packet was taken out,
// display sets per subtitle stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// ffprobe counts the last picture's own duration in; the tool ends at the
// last clock reading.
constexpr int64_t kDurationToleranceMs = 150;

struct Format {
  double startTime = 0;
  double duration = 0;
  double bitRate = 0;
};

Format FfprobeFormat(const fs::path& source) {
  const ToolRun run =
      RunCommand("ffprobe -v error -show_entries format=start_time,duration,bit_rate -of csv=p=0 " +
                 Quote(source.string()));
  EXPECT_EQ(run.exitCode, 0) << "ffprobe (package ffmpeg) is needed: " << run.err;
  Format format;
  std::istringstream fields(run.out);
  char comma = 0;
  fields >> format.startTime >> comma >> format.duration >> comma >> format.bitRate;
  return format;
}

std::map<int64_t, int64_t> PacketsPerPid(const std::string& bytes) {
  std::map<int64_t, int64_t> packets;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    EXPECT_EQ(static_cast<uint8_t>(bytes[at]), 0x47u) << "at " << at;
    ++packets[((static_cast<uint8_t>(bytes[at + 1]) & 0x1F) << 8) |
              static_cast<uint8_t>(bytes[at + 2])];
  }
  return packets;
}

Json Probe(const fs::path& source) {
  const ToolRun run = RunTool("probe --json " + Quote(source.string()));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Json probe;
  std::string error;
  EXPECT_TRUE(ParseJson(run.out, probe, error)) << error;
  return probe;
}

class ToolProbeStatisticsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolProbeStatisticsTest, AgreeWithFfprobeAndTheFilesPackets) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path source = fs::path(VELMORA_SOURCE_DIR) / GetParam();
  ASSERT_TRUE(fs::exists(source)) << source << " is missing";
  const Format format = FfprobeFormat(source);
  const Json probe = Probe(source);
  ASSERT_EQ(probe["duration_ms"].type, Json::Type::kNumber);
  EXPECT_NEAR(probe["duration_ms"].Int(), format.duration * 1000, kDurationToleranceMs);
  EXPECT_NEAR(probe["bit_rate_bps"].number, format.bitRate, format.bitRate * 0.01);
  EXPECT_EQ(probe["bytes"].Int(), static_cast<int64_t>(fs::file_size(source)));
  const Json& program = probe["programs"][0];
  EXPECT_NEAR(program["start_time"].number, format.startTime, 0.001);

  const std::map<int64_t, int64_t> packets = PacketsPerPid(ReadFile(source));
  ASSERT_EQ(probe["pids"].items.size(), packets.size());
  for (const Json& pid : probe["pids"].items) {
    SCOPED_TRACE("PID " + std::to_string(pid["pid"].Int()));
    EXPECT_EQ(pid["packets"].Int(), packets.at(pid["pid"].Int()));
    EXPECT_EQ(pid["continuity_errors"].Int(), 0);
  }
  size_t subtitleStreams = 0;
  for (const Json& stream : program["streams"].items) {
    EXPECT_EQ(stream["packets"].Int(), packets.at(stream["pid"].Int()));
    if (stream["kind"].text != "subtitles") continue;
    EXPECT_GT(stream["display_sets"].Int(), 0);
    ++subtitleStreams;
  }
  EXPECT_GT(subtitleStreams, 0u);
}

INSTANTIATE_TEST_SUITE_P(Tool, ToolProbeStatisticsTest,
                         ::testing::Values("samples/subtitles-eng-deu.ts",
                                           "tests/data/gst-sd-dvbsub.ts"));

// The sample's subtitle streams hold 8 display sets each; a packet taken
// out of its audio shows as one continuity error there, in text and JSON.
TEST(ToolProbeStatisticsTest, CountsDisplaySetsAndContinuityErrors) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  std::string bytes = ReadFile(SamplePath());
  constexpr int64_t kAudioPid = 258;
  int seen = 0;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    const int64_t pid =
        ((static_cast<uint8_t>(bytes[at + 1]) & 0x1F) << 8) | static_cast<uint8_t>(bytes[at + 2]);
    if (pid == kAudioPid && ++seen == 400) {
      bytes.erase(at, 188);
      break;
    }
  }
  const fs::path folder = FreshFolder("probe-statistics");
  WriteFile(folder / "cut.ts", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const Json probe = Probe(folder / "cut.ts");
  for (const Json& stream : probe["programs"][0]["streams"].items) {
    SCOPED_TRACE("PID " + std::to_string(stream["pid"].Int()));
    EXPECT_EQ(stream["continuity_errors"].Int(), stream["pid"].Int() == kAudioPid ? 1 : 0);
    if (stream["kind"].text == "subtitles") {
      EXPECT_EQ(stream["display_sets"].Int(), 8);
    }
  }
  const ToolRun text = RunTool("probe " + Quote((folder / "cut.ts").string()));
  EXPECT_NE(text.out.find("PID 258 (0x0102): 834 packets"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("1 continuity errors"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("8 display sets"), std::string::npos) << text.out;
  // The catalogue comes first, as before.
  EXPECT_LT(text.out.find("Services:"), text.out.find("Statistics:"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// tsduck-test-143 is 2.1 s of a broadcast (ffprobe) whose PCR jumps by some
// 8.8 hours near its end: the duration of probe and report follows the
// packets there, not the jump.
TEST(ToolProbeStatisticsTest, APcrJumpDoesNotStretchTheDuration) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path source = TestdataPath("tsduck-test-143.ts");
  ASSERT_TRUE(fs::exists(source)) << source << " is missing";
  const ToolRun probe = RunTool("probe --json " + Quote(source.string()));
  Json value;
  std::string error;
  ASSERT_TRUE(ParseJson(probe.out, value, error)) << error;
  ASSERT_EQ(value["duration_ms"].type, Json::Type::kNumber) << probe.out;
  EXPECT_GT(value["duration_ms"].Int(), 0);
  EXPECT_LT(value["duration_ms"].Int(), 5000);
  const ToolRun report = RunTool("report --json " + Quote(source.string()));
  ASSERT_TRUE(ParseJson(report.out, value, error)) << error;
  EXPECT_LT(value["programs"][0]["duration_ms"].Int(), 5000) << report.out;
  for (const Json& stream : value["programs"][0]["subtitle_streams"].items) {
    for (const Json& gap : stream["gaps"].items) EXPECT_LT(gap["end_ms"].Int(), 5000);
  }
}

}  // namespace
}  // namespace velmora::testing
