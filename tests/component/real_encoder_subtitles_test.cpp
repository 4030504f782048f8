// Streams made at test time by FFmpeg's dvbsub encoder, at standard and high
// definition, from rendered text frames, compared with what FFmpeg's own
// decoder draws; and the same stream joined to itself with cat.
//
// Text frames come from FFmpeg's drawtext in three colour schemes (so CLUTs
// change between display sets), are turned into DVB subtitles by
// GStreamer's dvbsubenc, decoded and encoded again by FFmpeg's dvbsub
// encoder: that encoder numbers every CLUT 0, marks every display set a mode
// change and writes no display definition at 1920x1080.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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

std::string Quote(const std::string& text) { return "'" + text + "'"; }
// For filter graphs, which hold single quotes of their own.
std::string DoubleQuote(const std::string& text) { return "\"" + text + "\""; }

bool Have(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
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
  int width, height;
};

class FfmpegDvbsubEncoder : public ::testing::TestWithParam<Definition> {
 protected:
  void SetUp() override {
    for (const std::string& peer :
         {std::string("command -v ffmpeg"), std::string("command -v gst-launch-1.0"),
          std::string("gst-inspect-1.0 dvbsubenc"), std::string("gst-inspect-1.0 mpegtsmux"),
          std::string("gst-inspect-1.0 rawvideoparse"), "test -r " + std::string(kFont)}) {
      ASSERT_TRUE(Have(peer)) << "missing test peer (scripts/install-deps.sh installs it): "
                              << peer;
    }
    const Definition& d = GetParam();
    // One folder per test and process: tests of other checkouts may run
    // side by side.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = c == '/' ? '-' : c;
    folder_ = std::filesystem::temp_directory_path() /
              ("velmora-ffmpeg-dvbsub-" + name + "-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    stream_ = (folder_ / "ffmpeg-dvbsub.ts").string();
    MakeStream(d.width, d.height);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  static constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

  void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " 2>" + Quote((folder_ / "peer.log").string())).c_str()), 0)
        << command;
  }

  void MakeStream(int width, int height) {
    const std::string frames = (folder_ / "frames.rgba").string();
    const std::string gst = (folder_ / "gst.ts").string();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string filter =
        "color=c=black@0.0:s=" + size + ":r=1:d=" + std::to_string(kFrames) + ",format=rgba";
    const char* schemes[][2] = {{"white", "black"}, {"yellow", "blue"}, {"cyan", "red"}};
    for (int k = 0; k < 3; ++k) {
      filter += ",drawtext=fontfile=" + std::string(kFont) +
                ":text='LINE %{eif\\:n+1\\:d\\:2}':fontcolor=" + schemes[k][0] +
                ":bordercolor=" + schemes[k][1] +
                ":borderw=3:fontsize=" + std::to_string(height / 12) + ":x=(w-tw)/2:y=h-th-" +
                std::to_string(height / 10) + ":enable='eq(mod(n\\,3)\\," + std::to_string(k) +
                ")'";
    }
    Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + DoubleQuote(filter) +
        " -f rawvideo -pix_fmt rgba " + Quote(frames));
    if (HasFatalFailure()) return;
    Run("gst-launch-1.0 -q filesrc location=" + Quote(frames) +
        " ! rawvideoparse format=rgba width=" + std::to_string(width) +
        " height=" + std::to_string(height) +
        " framerate=1/1 ! videoconvert ! video/x-raw,format=AYUV ! dvbsubenc ! mpegtsmux ! "
        "filesink location=" +
        Quote(gst));
    if (HasFatalFailure()) return;
    // FFmpeg decodes those and encodes them again with its own encoder,
    // beside a video stream of the same size that carries the PCR.
    Run("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + Quote(gst) +
        " -f lavfi -i color=c=black:s=" + size + ":r=25:d=" + std::to_string(kFrames + 2) +
        " -map 1:v -map 0:s -c:v mpeg2video -b:v 100k -c:s dvbsub -metadata:s:s:0 language=eng " +
        Quote(stream_));
  }

  // What FFmpeg's decoder shows 300 ms into each display set: its subtitle
  // stream overlaid on a transparent canvas of the video's size.
  std::vector<Box> FfmpegShows(const std::vector<DisplaySet>& sets, int width, int height,
                               std::vector<int>* mismatches) {
    const std::string out = (folder_ / "ffmpeg-overlay.rgba").string();
    std::string select;
    for (const DisplaySet& set : sets) {
      if (!select.empty()) select += "+";
      select += "eq(n\\," + std::to_string(set.pts / 9000 + 3) + ")";  // 10 frames per second
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const int64_t seconds = sets.back().pts / 90000 + 2;
    Run("ffmpeg -nostdin -hide_banner -loglevel error -y -copyts -canvas_size " + size + " -i " +
        Quote(stream_) + " -filter_complex " +
        DoubleQuote(
            "color=c=black@0.0:s=" + size + ":r=10:d=" + std::to_string(seconds) +
            ",format=rgba[base];[base][0:s:0]overlay=eof_action=pass:format=rgb,format=rgba,"
            "select='" +
            select + "'[out]") +
        " -map '[out]' -vsync passthrough -f rawvideo " + Quote(out));
    if (HasFatalFailure()) return {};
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const size_t frame = static_cast<size_t>(width) * height * 4;
    EXPECT_EQ(bytes.size(), frame * sets.size()) << "FFmpeg rendered another number of frames";
    std::vector<Box> boxes;
    for (size_t i = 0; i < sets.size() && (i + 1) * frame <= bytes.size(); ++i) {
      boxes.push_back(Measure(bytes.data() + i * frame, width, height));
      mismatches->push_back(ColourMismatches(sets[i], bytes.data() + i * frame));
    }
    return boxes;
  }

  std::filesystem::path folder_;
  std::string stream_;
};

TEST_P(FfmpegDvbsubEncoder, EveryDisplaySetShowsWhatFfmpegsDecoderDraws) {
  const Definition& d = GetParam();
  int64_t lastPcr = 0;
  const std::vector<DisplaySet> sets = DecodeWithTheLibrary(stream_, &lastPcr);
  // FFmpeg's encoder follows every subtitle with a clear.
  std::vector<DisplaySet> shown;
  for (const DisplaySet& set : sets) {
    SCOPED_TRACE("PTS " + std::to_string(set.pts));
    EXPECT_EQ(set.width, d.width);
    EXPECT_EQ(set.height, d.height);
    if (set.box.visible > 0) {
      shown.push_back(set);
    }
  }
  ASSERT_GE(shown.size(), static_cast<size_t>(kFrames - 2)) << "subtitles missing";
  EXPECT_EQ(sets.size(), 2 * shown.size()) << "a clear left something visible";
  std::vector<int> mismatches;
  const std::vector<Box> expected = FfmpegShows(shown, d.width, d.height, &mismatches);
  for (size_t i = 0; i < shown.size() && i < expected.size(); ++i) {
    SCOPED_TRACE("display set at PTS " + std::to_string(shown[i].pts));
    EXPECT_GT(expected[i].visible, 0) << "FFmpeg shows nothing";
    EXPECT_EQ(shown[i].box, expected[i]);
    EXPECT_EQ(mismatches[i], 0) << "colours differ";
    // Times follow the PTS.
    EXPECT_EQ(shown[i].time - shown[0].time, (shown[i].pts - shown[0].pts) / 90);
  }
}

TEST_P(FfmpegDvbsubEncoder, TwoCopiesJoinedKeepMonotonicTimes) {
  int64_t lastPcr = 0;
  const std::vector<DisplaySet> once = DecodeWithTheLibrary(stream_, &lastPcr);
  ASSERT_FALSE(once.empty());
  const int64_t firstPcr = once[0].pts - once[0].time * 90;  // to the millisecond
  const std::string joined = (folder_ / "joined.ts").string();
  Run("cat " + Quote(stream_) + " " + Quote(stream_) + " > " + Quote(joined));
  ASSERT_FALSE(HasFatalFailure());
  int64_t ignored = 0;
  const std::vector<DisplaySet> twice = DecodeWithTheLibrary(joined, &ignored);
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
                         ::testing::Values(Definition{"Standard", 720, 576},
                                           Definition{"High", 1920, 1080}),
                         [](const auto& row) { return std::string(row.param.description); });

}  // namespace
}  // namespace velmora::testing
