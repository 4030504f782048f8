// Streams made at test time by FFmpeg's dvbsub encoder, at standard and high
// definition, from rendered text frames (scripts/make-ffmpeg-dvbsub.sh, run
// by ctest before these tests, also on the host of a cross build), compared
// with what FFmpeg's own decoder draws; and the same stream joined to itself
// with cat. That encoder numbers every CLUT 0, marks every display set a mode
// change and writes no display definition at 1920x1080. Then broadcast
// captures of tests/data, every display set compared with the picture
// FFmpeg's decoder makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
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

// The subtitle PID of the first program: FFmpeg's streams have one.
uint32_t SubtitlePidOf(IVelmora* object, const std::string& path) {
  uint32_t subtitlePid = 0, streams = 0;
  EXPECT_EQ(object->GetStreamCount(0, &streams), S_OK);
  for (uint32_t s = 0; s < streams; ++s) {
    VelmoraStreamInfo info{};
    if (object->GetStreamInfo(0, s, &info) == S_OK && info.subtitlingCount > 0) {
      subtitlePid = info.pid;
    }
  }
  EXPECT_NE(subtitlePid, 0u) << "no subtitle stream in " << path;
  return subtitlePid;
}

// Every display set that ends in a PES of the stream's subtitle PID, and the
// last PCR of its program.
std::vector<DisplaySet> DecodeWithTheLibrary(const std::string& path, int64_t* lastPcr) {
  std::vector<DisplaySet> sets;
  ComPtr<IVelmora> object;
  EXPECT_EQ(CreateVelmora(object), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(path))), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
  const uint32_t programIndex = 0;
  const uint32_t subtitlePid = SubtitlePidOf(object.get(), path);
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

// The same display sets through IVelmora6's indexed canvas, each in BGRA
// by its palette (or as handed out, for a page that came in BGRA).
std::vector<std::vector<uint8_t>> DecodeIndexed(const std::string& path, int* indexedSets) {
  std::vector<std::vector<uint8_t>> sets;
  ComPtr<IVelmora> first;
  EXPECT_EQ(CreateVelmora(first), S_OK);
  ComPtr<IVelmora6> object;
  EXPECT_EQ(first->QueryInterface(IID_IVelmora6, object.out()), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(path))), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
  const uint32_t subtitlePid = SubtitlePidOf(object.get(), path);
  EXPECT_EQ(object->SelectSubtitleStream(subtitlePid, 0, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(object->SetIndexedCanvas(subtitlePid, 1), S_OK);
  for (;;) {
    uint32_t pid = 0;
    int64_t time = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    const HRESULT result = object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout,
                                                   &canvas, &width, &height, &progress);
    if (result == E_FAIL) break;
    if (result < 0 || !(result & VELMORA_END_OF_DISPLAY_SET)) continue;
    const size_t pixels = static_cast<size_t>(width) * height;
    const uint8_t* indices = nullptr;
    const uint32_t* palette = nullptr;
    uint32_t count = 0;
    if (object->GetIndexedCanvas(pid, &indices, &palette, &count, &width, &height) != S_OK) {
      sets.emplace_back(canvas, canvas + pixels * 4);
      continue;
    }
    ++*indexedSets;
    std::vector<uint8_t> bgra(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t colour = indices[i] < count ? palette[indices[i]] : 0x12345678u;
      std::memcpy(bgra.data() + i * 4, &colour, 4);
    }
    sets.push_back(std::move(bgra));
  }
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

TEST_P(FfmpegDvbsubEncoder, TheIndexedCanvasShowsEveryPixelOfTheBgraOne) {
  const Definition& d = GetParam();
  const std::string path = Fixture(std::string(d.name) + ".ts");
  int64_t lastPcr = 0;
  const std::vector<DisplaySet> sets = DecodeWithTheLibrary(path, &lastPcr);
  int indexedSets = 0;
  const std::vector<std::vector<uint8_t>> indexed = DecodeIndexed(path, &indexedSets);
  ASSERT_EQ(indexed.size(), sets.size());
  ASSERT_GT(indexedSets, 0) << "no display set came indexed";
  for (size_t i = 0; i < sets.size(); ++i) {
    EXPECT_TRUE(indexed[i] == sets[i].canvas) << "display set " << i;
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

// One picture FFmpeg wrote: a run-length coded 32-bit TGA (type 10), turned
// into RGBA top row first. Empty when the file is not such a picture.
std::vector<uint8_t> ReadTgaAsRgba(const std::string& path, int* width, int* height) {
  const std::vector<uint8_t> file = ReadAll(path);
  *width = *height = 0;
  if (file.size() < 18 || file[2] != 10 || file[16] != 32) return {};
  const int w = file[12] | (file[13] << 8);
  const int h = file[14] | (file[15] << 8);
  const bool topFirst = (file[17] & 0x20) != 0;
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  size_t at = 18 + file[0];
  size_t out = 0;
  while (out < bgra.size() && at < file.size()) {
    const int header = file[at++];
    const size_t count = static_cast<size_t>(header & 0x7F) + 1;
    for (size_t k = 0; k < count && out < bgra.size(); ++k) {
      const size_t from = (header & 0x80) ? at : at + 4 * k;
      if (from + 4 > file.size()) return {};
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(from), 4, bgra.begin() + out);
      out += 4;
    }
    at += (header & 0x80) ? 4 : 4 * count;
  }
  if (out != bgra.size()) return {};
  std::vector<uint8_t> rgba(bgra.size());
  for (int y = 0; y < h; ++y) {
    const size_t src = static_cast<size_t>(topFirst ? y : h - 1 - y) * w * 4;
    const size_t dst = static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(x) * 4;
      rgba[dst + i] = bgra[src + i + 2];
      rgba[dst + i + 1] = bgra[src + i + 1];
      rgba[dst + i + 2] = bgra[src + i];
      rgba[dst + i + 3] = bgra[src + i + 3];
    }
  }
  *width = w;
  *height = h;
  return rgba;
}

// The first PCR of a file (these captures carry one PCR PID): time zero.
int64_t FirstPcr(const std::vector<uint8_t>& file) {
  for (size_t at = 0; at + 188 <= file.size(); at += 188) {
    const uint8_t* p = file.data() + at;
    if (p[0] != 0x47 || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10)) continue;
    return (static_cast<int64_t>(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) |
           (p[10] >> 7);
  }
  return -1;
}

struct Capture {
  const char* description;
  const char* name;  // in tests/data and the script's
  int width, height;
};

class BroadcastCapture : public ::testing::TestWithParam<Capture> {};

// FFmpeg turns each subtitle it decodes into a picture at the subtitle's PTS
// (after a copy of the one before, and a blank one when a page times out):
// its picture of a display set is the last it made at that PTS.
TEST_P(BroadcastCapture, EveryDisplaySetShowsWhatFfmpegsDecoderDraws) {
  const Capture& c = GetParam();
  const std::string path =
      (std::filesystem::path(VELMORA_TESTDATA_DIR) / (std::string(c.name) + ".ts")).string();
  ASSERT_TRUE(std::filesystem::exists(path)) << "test stream missing: " << path;
  int64_t lastPcr = 0;
  const std::vector<DisplaySet> sets = DecodeWithTheLibrary(path, &lastPcr);
  ASSERT_FALSE(sets.empty()) << "no display set decoded";

  std::ifstream list(Fixture(std::string(c.name) + ".frames"));
  ASSERT_TRUE(list.good()) << "missing " << Fixture(std::string(c.name) + ".frames")
                           << " (made by scripts/make-ffmpeg-dvbsub.sh)";
  std::vector<int64_t> framePts;
  for (int64_t pts = 0; list >> pts;) framePts.push_back(pts);
  ASSERT_FALSE(framePts.empty());
  std::map<int64_t, size_t> lastFrameAt;
  for (size_t i = 0; i < framePts.size(); ++i) lastFrameAt[framePts[i]] = i;
  const auto picture = [&](size_t index, int* w, int* h) {
    char file[32];
    std::snprintf(file, sizeof file, "%05zu.tga", index + 1);
    return ReadTgaAsRgba(Fixture(std::string(c.name) + "/" + file), w, h);
  };

  const int64_t firstPcr = FirstPcr(ReadAll(path));
  ASSERT_GE(firstPcr, 0) << "no PCR in " << path;

  int compared = 0, mismatches = 0;
  std::set<int64_t> ours;
  for (size_t i = 0; i < sets.size(); ++i) {
    const DisplaySet& set = sets[i];
    ours.insert(set.pts);
    // Several display sets at one PTS: FFmpeg's last picture shows the last.
    if (i + 1 < sets.size() && sets[i + 1].pts == set.pts) continue;
    SCOPED_TRACE("display set " + std::to_string(i) + " at PTS " + std::to_string(set.pts));
    ++compared;
    EXPECT_EQ(set.width, c.width);
    EXPECT_EQ(set.height, c.height);
    // FFmpeg's picture is found by the PTS; the time is the PTS from the
    // first PCR, time zero, to the millisecond.
    EXPECT_LE(std::llabs(set.time - (set.pts - firstPcr) / 90), 1);
    const auto frame = lastFrameAt.find(set.pts);
    if (frame == lastFrameAt.end()) {
      ADD_FAILURE() << "FFmpeg shows no subtitle at this PTS";
      ++mismatches;
      continue;
    }
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = picture(frame->second, &w, &h);
    ASSERT_EQ(w, set.width) << "FFmpeg's picture " << frame->second + 1 << " unreadable or sized "
                            << w << "x" << h;
    ASSERT_EQ(h, set.height);
    const Box expected = Measure(rgba.data(), w, h);
    const int colours = ColourMismatches(set, rgba.data());
    EXPECT_EQ(set.box, expected);
    EXPECT_EQ(colours, 0) << "colours differ";
    if (!(set.box == expected) || colours != 0) ++mismatches;
  }
  // A subtitle of FFmpeg's at a PTS we have no display set for is a copy of
  // the picture before it or a time-out's blank, never a picture of its own.
  int missed = 0;
  std::vector<uint8_t> previous;
  for (size_t i = 0; i < framePts.size(); ++i) {
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = picture(i, &w, &h);
    if (!ours.count(framePts[i]) && Measure(rgba.data(), w, h).visible > 0 && rgba != previous) {
      ADD_FAILURE() << "FFmpeg shows a subtitle at PTS " << framePts[i] << " that we do not";
      ++missed;
    }
    previous = rgba;
  }
  std::printf(
      "[ FIGURES  ] %s: %d display sets compared with FFmpeg's decoder, %d differ, %d of "
      "FFmpeg's subtitles missing\n",
      c.name, compared, mismatches, missed);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, BroadcastCapture,
    ::testing::Values(Capture{"LiveWordByWord", "broadcast-fr-490mhz-pid205", 720, 576},
                      Capture{"Standard", "broadcast-fr-514mhz-pid1631", 720, 576},
                      Capture{"DisplayDefinitionHd", "broadcast-fr-paris-pid3035", 1920, 1080}),
    [](const auto& row) { return std::string(row.param.description); });

INSTANTIATE_TEST_SUITE_P(Definitions, FfmpegDvbsubEncoder,
                         ::testing::Values(Definition{"Standard", "sd", 720, 576},
                                           Definition{"High", "hd", 1920, 1080}),
                         [](const auto& row) { return std::string(row.param.description); });

}  // namespace
}  // namespace velmora::testing
