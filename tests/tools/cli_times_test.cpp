// The times velmora extract writes agree with what an independent analyser
// (ffprobe) shows for the same subtitles, counted from the stream's start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFrameMs = 40;  // both sources are 25 fps

struct Probed {
  double startTime = NAN;
  double duration = NAN;
  // Per subtitle PID, the presentation times of its decoded frames.
  std::map<int64_t, std::vector<double>> frameTimes;
};

Probed Ffprobe(const fs::path& source) {
  Probed probed;
  ToolRun run = RunCommand(
      "ffprobe -v error -show_entries format=start_time,duration -of "
      "default=nw=1 " +
      Quote(source.string()));
  EXPECT_EQ(run.exitCode, 0) << "ffprobe (package ffmpeg) is needed: " << run.err;
  std::istringstream format(run.out);
  for (std::string line; std::getline(format, line);) {
    if (line.rfind("start_time=", 0) == 0) probed.startTime = std::atof(line.c_str() + 11);
    if (line.rfind("duration=", 0) == 0) probed.duration = std::atof(line.c_str() + 9);
  }
  run = RunCommand("ffprobe -v error -select_streams s -show_entries stream=index,id -of csv=p=0 " +
                   Quote(source.string()));
  std::istringstream streams(run.out);
  for (std::string line; std::getline(streams, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string index = line.substr(0, comma);
    const int64_t pid = std::strtoll(line.c_str() + comma + 1, nullptr, 0);
    // Subtitle frames print as "subtitle,PTS,PTS_TIME,...".
    ToolRun frames = RunCommand("ffprobe -v quiet -select_streams " + index +
                                " -show_frames -of csv=p=0 " + Quote(source.string()));
    std::istringstream lines(frames.out);
    for (std::string frame; std::getline(lines, frame);) {
      const size_t first = frame.find(',');
      const size_t second = first == std::string::npos ? first : frame.find(',', first + 1);
      if (frame.rfind("subtitle,", 0) != 0 || second == std::string::npos) continue;
      probed.frameTimes[pid].push_back(std::atof(frame.c_str() + second + 1));
    }
  }
  return probed;
}

// The distance from ms to the nearest of the times (seconds since start).
int64_t NearestMs(const std::vector<double>& times, double start, int64_t ms) {
  int64_t best = INT64_MAX;
  for (double t : times) {
    best = std::min<int64_t>(best, std::llabs(std::llround((t - start) * 1000) - ms));
  }
  return best;
}

std::vector<Json> Subtitles(const fs::path& out, const std::string& folder) {
  Json index;
  std::string error;
  EXPECT_TRUE(ParseJson(ReadFile(out / folder / "subtitles.json"), index, error)) << error;
  return index["subtitles"].items;
}

class ToolTimesTest : public ::testing::TestWithParam<const char*> {};

// Every start, and every end that a clearing display set makes, lies within
// a frame of a time ffprobe shows for that stream minus its start_time; a
// last subtitle still showing ends with the source.
TEST_P(ToolTimesTest, AgreeWithFfprobeWithinAFrame) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path source = fs::path(VELMORA_SOURCE_DIR) / GetParam();
  ASSERT_TRUE(fs::exists(source)) << source << " is missing";
  const Probed probed = Ffprobe(source);
  ASSERT_FALSE(std::isnan(probed.startTime));
  ASSERT_FALSE(probed.frameTimes.empty()) << "ffprobe decoded no subtitle frame";

  const fs::path out = FreshFolder("times") / "out";
  const ToolRun run = RunTool("extract " + Quote(source.string()) + " -o " + Quote(out.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  size_t checked = 0;
  for (const fs::directory_entry& folder : fs::directory_iterator(out)) {
    if (!folder.is_directory()) continue;
    Json index;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(folder.path() / "subtitles.json"), index, error)) << error;
    const std::vector<double>& times = probed.frameTimes.at(index["pid"].Int());
    for (const Json& s : index["subtitles"].items) {
      SCOPED_TRACE("PID " + std::to_string(index["pid"].Int()) + " subtitle " +
                   std::to_string(s["number"].Int()));
      EXPECT_LE(NearestMs(times, probed.startTime, s["start_ms"].Int()), kFrameMs);
      if (s["end_reason"].text == "cleared") {
        EXPECT_LE(NearestMs(times, probed.startTime, s["end_ms"].Int()), kFrameMs);
      }
      if (s["end_reason"].text == "end_of_source") {
        // The last clock reading, shifted by the program's clock delay, is
        // the end: no later than ffprobe's, and close to it.
        const int64_t end = std::llround(probed.duration * 1000);
        EXPECT_LE(s["end_ms"].Int(), end + kFrameMs);
        EXPECT_GE(s["end_ms"].Int(), end - 4 * kFrameMs);
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
  fs::remove_all(out.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Tool, ToolTimesTest,
                         ::testing::Values("samples/subtitles-eng-deu.ts",
                                           "tests/data/gst-sd-dvbsub.ts"));

// --time-origin pcr counts from the first PCR (the program's start lies
// 300 ms after it in the sample); --offset shifts every time, both ways.
TEST(ToolTimesTest, OriginAndOffsetShiftEveryTime) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  struct Case {
    const char* options;
    int64_t shift;
  } cases[] = {{"--time-origin pcr", 300},
               {"--offset 1500", 1500},
               {"--offset=-250", -250},
               {"--time-origin pcr --offset -300", 0}};
  const fs::path root = FreshFolder("origin");
  ASSERT_EQ(
      RunTool("extract " + Quote(SamplePath().string()) + " -o " + Quote((root / "base").string()))
          .exitCode,
      0);
  const std::vector<Json> base = Subtitles(root / "base", "pid259_eng");
  ASSERT_EQ(base.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const fs::path out = root / "shifted";
    const ToolRun run = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                                Quote(out.string()) + " " + c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Json> shifted = Subtitles(out, "pid259_eng");
    ASSERT_EQ(shifted.size(), base.size());
    for (size_t i = 0; i < base.size(); ++i) {
      EXPECT_EQ(shifted[i]["start_ms"].Int() - base[i]["start_ms"].Int(), c.shift);
      EXPECT_EQ(shifted[i]["end_ms"].Int() - base[i]["end_ms"].Int(), c.shift);
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmora::testing
