// Streams made at test time by FFmpeg's dvbsub encoder, at standard and high
// definition, from rendered text frames (scripts/make-ffmpeg-dvbsub.sh, run
// by ctest before these tests, also on the host of a cross build), compared
// with what FFmpeg's own decoder draws; and the same stream joined to itself
// with cat. That encoder numbers every CLUT 0, marks every display set a mode
// change and writes no display definition at 1920x1080.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "com_helpers.h"

namespace velmora::testing {
namespace {

constexpr int kFrames = 12;            // text frames of one second each
constexpr int64_t kFrameTicks = 3600;  // 40 ms, one frame of the 25 Hz video

struct Box {
  int visible = 0;
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  bool operator==(const Box& other) const {
    return visible == other.visible &&
           (visible == 0 || (left == other.left && top == other.top && right == other.right &&
                             bottom == other.bottom));
  }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << box.visible << " visible in (" << box.left << "," << box.top << ")-(" << box.right
             << "," << box.bottom << ")";
}

// Visible: alpha of at least 16. FFmpeg's encoder gives the background entry
// 0 an alpha of 1, and FFmpeg's decoder paints region pixels that no object
// line reaches with entry 0, where ours leaves them transparent; neither
// shows.
constexpr uint8_t kVisibleAlpha = 16;

Box Measure(const uint8_t* pixels, int width, int height) {
  Box box;
  box.left = width;
  box.top = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixels[(static_cast<size_t>(y) * width + x) * 4 + 3] < kVisibleAlpha) continue;
      ++box.visible;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

struct DisplaySet {
  int64_t pts = 0;
  int64_t time = 0;
  int32_t width = 0, height = 0;
  Box box;
  std::vector<uint8_t> canvas;  // BGRA
};

// Opaque pixels, in both images, whose colours differ by more than rounding.
// The canvas is BGRA, FFmpeg's frame RGBA.
int ColourMismatches(const DisplaySet& set, const uint8_t* rgba) {
  int mismatches = 0;
  for (size_t i = 0; i + 3 < set.canvas.size(); i += 4) {
    if (set.canvas[i + 3] < 250 || rgba[i + 3] < 250) continue;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(set.canvas[i + 2 - c] - rgba[i + c]) > 16) {
        ++mismatches;
        break;
      }
    }
  }
  return mismatches;
}

std::string Fixture(const std::string& name) {
  return (std::filesystem::path(VELMORA_FFMPEG_DVBSUB_DIR) / name).string();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing " << path << " (made by scripts/make-ffmpeg-dvbsub.sh)";
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every display set that ends in a PES of the stream's subtitle PID, and the
// last PCR of its program.
std::vector<DisplaySet> DecodeWithTheLibrary(const std::string& path, int64_t* lastPcr) {
  std::vector<DisplaySet> sets;
  ComPtr<IVelmora> object;
  EXPECT_EQ(CreateVelmora(object), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(path))), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
  uint32_t subtitlePid = 0, programIndex = 0, streams = 0;
  EXPECT_EQ(object->GetStreamCount(0, &streams), S_OK);
  for (uint32_t s = 0; s < streams; ++s) {
    VelmoraStreamInfo info{};
    if (object->GetStreamInfo(0, s, &info) == S_OK && info.subtitlingCount > 0) {
      subtitlePid = info.pid;
    }
  }
  EXPECT_NE(subtitlePid, 0u) << "no subtitle stream in " << path;
  EXPECT_EQ(object->SelectSubtitleStream(subtitlePid, 0, 0, 0, 0, 1), S_OK);
  for (;;) {
    uint32_t pid = 0;
    int64_t time = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    const HRESULT result = object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout,
                                                   &canvas, &width, &height, &progress);
    if (result == E_FAIL) break;
    if (result == E_VELMORA_TIMEOUT) continue;
    EXPECT_GE(result, 0);
    if (result < 0 || !(result & VELMORA_END_OF_DISPLAY_SET)) continue;
    sets.push_back(
        {pts, time, width, height, Measure(canvas, width, height),
         std::vector<uint8_t>(canvas, canvas + static_cast<size_t>(width) * height * 4)});
  }
  EXPECT_EQ(object->GetProgramClock(programIndex, lastPcr), S_OK);
  return sets;
}

struct Definition {
  const char* description;
  const char* name;  // the script's
  int width, height;
};

class FfmpegDvbsubEncoder : public ::testing::TestWithParam<Definition> {};

TEST_P(FfmpegDvbsubEncoder, EveryDisplaySetShowsWhatFfmpegsDecoderDraws) {
  const Definition& d = GetParam();
  int64_t lastPcr = 0;
  const std::vector<DisplaySet> sets =
      DecodeWithTheLibrary(Fixture(std::string(d.name) + ".ts"), &lastPcr);
  // FFmpeg's encoder follows every subtitle with a clear.
  std::vector<DisplaySet> shown;
  for (const DisplaySet& set : sets) {
    SCOPED_TRACE("PTS " + std::to_string(set.pts));
    EXPECT_EQ(set.width, d.width);
    EXPECT_EQ(set.height, d.height);
    if (set.box.visible > 0) shown.push_back(set);
  }
  ASSERT_GE(shown.size(), static_cast<size_t>(kFrames - 2)) << "subtitles missing";
  EXPECT_EQ(sets.size(), 2 * shown.size()) << "a clear left something visible";

  // The script's list of subtitle PTS, and FFmpeg's picture of each.
  std::ifstream list(Fixture(std::string(d.name) + ".shows"));
  std::vector<int64_t> ffmpegPts;
  for (int64_t pts = 0; list >> pts;) ffmpegPts.push_back(pts);
  std::vector<int64_t> ourPts;
  for (const DisplaySet& set : shown) ourPts.push_back(set.pts);
  ASSERT_EQ(ourPts, ffmpegPts);
  const std::vector<uint8_t> frames = ReadAll(Fixture(std::string(d.name) + ".rgba"));
  const size_t frame = static_cast<size_t>(d.width) * d.height * 4;
  ASSERT_EQ(frames.size(), frame * shown.size()) << "FFmpeg rendered another number of frames";
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE("display set at PTS " + std::to_string(shown[i].pts));
    const Box expected = Measure(frames.data() + i * frame, d.width, d.height);
    EXPECT_GT(expected.visible, 0) << "FFmpeg shows nothing";
    EXPECT_EQ(shown[i].box, expected);
    EXPECT_EQ(ColourMismatches(shown[i], frames.data() + i * frame), 0) << "colours differ";
    // Times follow the PTS.
    EXPECT_EQ(shown[i].time - shown[0].time, (shown[i].pts - shown[0].pts) / 90);
  }
}

TEST_P(FfmpegDvbsubEncoder, TwoCopiesJoinedKeepMonotonicTimes) {
  const Definition& d = GetParam();
  int64_t lastPcr = 0;
  const std::vector<DisplaySet> once =
      DecodeWithTheLibrary(Fixture(std::string(d.name) + ".ts"), &lastPcr);
  ASSERT_FALSE(once.empty());
  const int64_t firstPcr = once[0].pts - once[0].time * 90;  // to the millisecond
  int64_t ignored = 0;
  const std::vector<DisplaySet> twice =
      DecodeWithTheLibrary(Fixture(std::string(d.name) + "-joined.ts"), &ignored);
  ASSERT_EQ(twice.size(), 2 * once.size());
  const int64_t copyMs = (lastPcr - firstPcr) / 90;
  for (size_t i = 0; i < twice.size(); ++i) {
    SCOPED_TRACE("display set " + std::to_string(i));
    if (i > 0) {
      EXPECT_GE(twice[i].time, twice[i - 1].time);
    }
    const DisplaySet& first = once[i % once.size()];
    const int64_t expected = first.time + (i < once.size() ? 0 : copyMs);
    EXPECT_LE(std::llabs(twice[i].time - expected), kFrameTicks / 90);
    EXPECT_EQ(twice[i].box, first.box);
  }
}

INSTANTIATE_TEST_SUITE_P(Definitions, FfmpegDvbsubEncoder,
                         ::testing::Values(Definition{"Standard", "sd", 720, 576},
                                           Definition{"High", "hd", 1920, 1080}),
                         [](const auto& row) { return std::string(row.param.description); });

}  // namespace
}  // namespace velmora::testing
