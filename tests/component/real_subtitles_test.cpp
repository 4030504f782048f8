// Subtitles of real streams: a broadcast capture with many subtitle streams,
// and a stream from another encoder with every display set known.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "com_helpers.h"
#include "support/json.h"

namespace velmora::testing {
namespace {

std::string Testdata(const std::string& name) {
  return (std::filesystem::path(VELMORA_TESTDATA_DIR) / name).string();
}

struct Decoded {
  HRESULT result;
  uint32_t pid;
  int64_t time, pts;
  std::vector<uint8_t> canvas;
  int32_t width, height;
};

// Opens and analyses a file, selects the given PIDs (every stream with a
// subtitling entry when empty) and pulls every PES to the end of the file.
class RealStream {
 public:
  explicit RealStream(const std::string& path) {
    EXPECT_EQ(CreateVelmora(object_), S_OK);
    EXPECT_EQ(object_->OpenFile(Wide(Utf16(path))), S_OK);
    analysis_ = object_->Analyze();
  }
  HRESULT analysis() const { return analysis_; }

  std::set<uint32_t> SubtitlePids() {
    std::set<uint32_t> pids;
    uint32_t programs = 0;
    object_->GetProgramCount(&programs);
    for (uint32_t p = 0; p < programs; ++p) {
      uint32_t streams = 0;
      object_->GetStreamCount(p, &streams);
      for (uint32_t s = 0; s < streams; ++s) {
        VelmoraStreamInfo info{};
        if (object_->GetStreamInfo(p, s, &info) == S_OK && info.subtitlingCount > 0) {
          pids.insert(info.pid);
        }
      }
    }
    return pids;
  }

  // Keeps the canvas only of PES packets that end a display set.
  std::vector<Decoded> PullAll(const std::set<uint32_t>& pids, int* failures) {
    for (uint32_t pid : pids) EXPECT_EQ(object_->SelectSubtitleStream(pid, 0, 0, 0, 0, 1), S_OK);
    std::vector<Decoded> all;
    for (int calls = 0; calls < 1000000; ++calls) {
      Decoded d{};
      int64_t clock;
      uint8_t timeout;
      uint8_t* canvas = nullptr;
      int32_t progress = -2;  // E_FAIL leaves it alone only at the end of the file
      d.result = object_->GetNextSubtitle(&d.pid, 0, 0, &d.time, &d.pts, &clock, &timeout, &canvas,
                                          &d.width, &d.height, &progress);
      if (d.result == E_FAIL && progress == -2) break;
      if (d.result == E_VELMORA_TIMEOUT) continue;
      if (d.result < 0) {
        ++*failures;
        continue;
      }
      if ((d.result & VELMORA_END_OF_DISPLAY_SET) && canvas != nullptr) {
        d.canvas.assign(canvas, canvas + static_cast<size_t>(d.width) * d.height * 4);
      }
      all.push_back(std::move(d));
    }
    return all;
  }

 private:
  ComPtr<IVelmora> object_;
  HRESULT analysis_ = E_FAIL;
};

int VisiblePixels(const Decoded& d, int x0 = 0, int y0 = 0, int w = -1, int h = -1) {
  if (w < 0) w = d.width;
  if (h < 0) h = d.height;
  int visible = 0;
  for (int y = y0; y < y0 + h && y < d.height; ++y) {
    for (int x = x0; x < x0 + w && x < d.width; ++x) {
      visible += d.canvas[(static_cast<size_t>(y) * d.width + x) * 4 + 3] != 0;
    }
  }
  return visible;
}

TEST(RealSubtitles, EveryStreamOfABroadcastCaptureDecodesToTheEnd) {
  const std::string path = Testdata("tsduck-test-143.ts");
  ASSERT_TRUE(std::filesystem::exists(path)) << "test stream missing: " << path;
  RealStream stream(path);
  ASSERT_TRUE(stream.analysis() == S_OK || stream.analysis() == E_VELMORA_INCOMPLETE);
  const std::set<uint32_t> pids = stream.SubtitlePids();
  ASSERT_GE(pids.size(), 10u);
  ASSERT_TRUE(pids.count(0x4B));
  int failures = 0;
  const std::vector<Decoded> all = stream.PullAll(pids, &failures);
  EXPECT_EQ(failures, 0);
  // The Romanian stream's 4,202-byte display set (file offset 377504). Its PES
  // header codes the PTS 8337209663; ffprobe shows it as 4261697173 after its
  // own time-stamp adjustment.
  bool romanianShown = false;
  for (const Decoded& d : all) {
    if (d.pid == 0x4B && d.pts == 8337209663 && (d.result & VELMORA_END_OF_DISPLAY_SET)) {
      romanianShown = VisiblePixels(d) > 0;
    }
  }
  EXPECT_TRUE(romanianShown) << "the Romanian display set shows nothing";
  // That PTS is damaged: the subtitle belongs about 2.5 s after the
  // program's first PCR, and the time line puts it there.
  for (const Decoded& d : all) {
    if (d.pid != 0x4B) continue;
    EXPECT_GE(d.time, 0);
    EXPECT_LE(d.time, 3000);
    break;
  }
}

TEST(RealSubtitles, EveryDisplaySetOfAnotherEncoderMatchesAnIndependentDecoder) {
  const std::string path = Testdata("gst-sd-dvbsub.ts");
  ASSERT_TRUE(std::filesystem::exists(path)) << "test stream missing: " << path;
  const auto expected = ReadJsonFile(Testdata("gst-sd-dvbsub.expected.json"));
  ASSERT_TRUE(expected.has_value());
  const int64_t firstPcr = expected->Find("first_pcr_90khz")->asInt();

  RealStream stream(path);
  ASSERT_EQ(stream.analysis(), S_OK);
  int failures = 0;
  const std::vector<Decoded> all = stream.PullAll(stream.SubtitlePids(), &failures);
  EXPECT_EQ(failures, 0);

  for (const JsonValue& subtitles : expected->Find("dvb_subtitles")->items()) {
    const auto pid = static_cast<uint32_t>(subtitles.Find("pid")->asInt());
    std::map<int64_t, const Decoded*> byPts;
    for (const Decoded& d : all) {
      if (d.pid == pid && (d.result & VELMORA_END_OF_DISPLAY_SET)) byPts[d.pts] = &d;
    }
    for (const JsonValue& set : subtitles.Find("display_sets")->items()) {
      const int64_t pts = set.Find("pts")->asInt();
      SCOPED_TRACE("PID " + std::to_string(pid) + " PTS " + std::to_string(pts));
      ASSERT_TRUE(byPts.count(pts)) << "display set missing";
      const Decoded& d = *byPts[pts];
      EXPECT_EQ(d.time, (pts - firstPcr) / 90);
      const JsonValue* rects = set.Find("rects");
      if (rects == nullptr || rects->items().empty()) {
        EXPECT_EQ(VisiblePixels(d), 0) << "a clear leaves something visible";
        continue;
      }
      int expectedVisible = 0;
      int insideVisible = 0;
      for (const JsonValue& rect : rects->items()) {
        expectedVisible += static_cast<int>(rect.Find("visible_pixels")->asInt());
        insideVisible += VisiblePixels(
            d, static_cast<int>(rect.Find("x")->asInt()), static_cast<int>(rect.Find("y")->asInt()),
            static_cast<int>(rect.Find("w")->asInt()), static_cast<int>(rect.Find("h")->asInt()));
      }
      EXPECT_EQ(insideVisible, expectedVisible);
      EXPECT_EQ(VisiblePixels(d), insideVisible) << "pixels visible outside the rectangles";
    }
  }
}

}  // namespace
}  // namespace velmora::testing
