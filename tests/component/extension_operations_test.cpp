// IVelmora2's GetProgramStart and SelectSubtitleEntry.
#include <gtest/gtest.h>

#include <string>

#include "com_helpers.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kPcrPid = 0x101;
constexpr uint16_t kSubtitlePid = 0x200;

HRESULT CreateVelmora2(ComPtr<IVelmora2>& object) {
  ComPtr<IClassFactory> factory;
  const HRESULT result = DllGetClassObject(CLSID_Velmora, IID_IClassFactory, factory.out());
  if (result != S_OK) return result;
  return factory->CreateInstance(nullptr, IID_IVelmora2, object.out());
}

struct StartCase {
  const char* path;
  double startTime;  // ffprobe 5.1's format start_time, in seconds
};

class ProgramStart : public ::testing::TestWithParam<StartCase> {};

// Players and muxers count from the earliest time stamp of the program's
// audio and video; the library reads the same instant during analysis.
TEST_P(ProgramStart, IsTheStartTimeFfprobeShows) {
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/" + GetParam().path;
  ComPtr<IVelmora2> object;
  ASSERT_EQ(CreateVelmora2(object), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(path))), S_OK) << path;
  const HRESULT analysed = object->Analyze();
  ASSERT_TRUE(analysed == S_OK || analysed == E_VELMORA_INCOMPLETE);
  int64_t startPts = -1, startMs = -1;
  ASSERT_EQ(object->GetProgramStart(0, &startPts, &startMs), S_OK);
  EXPECT_NEAR(startPts / 90000.0, GetParam().startTime, 0.0005);
  // The same instant on the time line of presentationTimeMs, whose zero is
  // the program's first PCR: never far from it.
  EXPECT_GE(startMs, -1000);
  EXPECT_LE(startMs, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    RealStreams, ProgramStart,
    ::testing::Values(StartCase{"tests/data/exo-sample_h262_mpeg_audio.ts", 1.422456},
                      StartCase{"tests/data/exo-sample_h264_mpeg_audio.ts", 1.466733},
                      StartCase{"tests/data/exo-sample_h265.ts", 1.466667},
                      StartCase{"tests/data/exo-sample_latm.ts", 1.400000},
                      StartCase{"tests/data/gst-sd-dvbsub.ts", 3600.000000},
                      StartCase{"samples/subtitles-eng-deu.ts", 10.300000}));

struct Fixture {
  std::unique_ptr<TempFile> file;
  ComPtr<IVelmora2> object;
};

// One program: PCR PID and a subtitle PID with two subtitling entries, page
// 1 ("eng") and page 2 ("deu"); each page gets one display set whose region
// has its own size, so the canvas tells which page was decoded.
void OpenTwoPages(Fixture& fixture, const std::string& name) {
  StreamBuilder stream;
  stream.Pat({{1, kPmtPid}})
      .Pmt(kPmtPid, 1, kPcrPid,
           {{0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, 1, 1}, {"deu", 0x10, 2, 2}})}})
      .Pcr(kPcrPid, 900000);
  for (uint16_t page = 1; page <= 2; ++page) {
    RegionComposition region;
    region.fill = true;
    region.width = static_cast<uint16_t>(8 * page);
    region.height = 2;
    region.levelOfCompatibility = 2;
    region.pixelCode4 = 1;
    stream.SubtitlePes(
        kSubtitlePid, 900000 + 9000 * page,
        PesDataField(
            {PageCompositionSegment(page, 5, 0, 2, {{0, 0, 0}}),
             ClutDefinitionSegment(page, 0, 0, {{1, false, true, false, true, 81, 240, 90, 0}}),
             RegionCompositionSegment(page, region), EndOfDisplaySetSegment(page)}));
  }
  stream.PadTo(190000);
  fixture.file = std::make_unique<TempFile>(name, stream.bytes());
  ASSERT_EQ(CreateVelmora2(fixture.object), S_OK);
  ASSERT_EQ(fixture.object->OpenFile(Wide(Utf16(fixture.file->path()))), S_OK);
  ASSERT_EQ(fixture.object->Analyze(), S_OK);
}

// The width of the visible pixels of each display set that showed something.
std::vector<int32_t> ShownWidths(IVelmora2& object) {
  std::vector<int32_t> widths;
  for (;;) {
    uint32_t pid = 0xFFFFFFFF;
    int64_t ms = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    const HRESULT r = object.GetNextSubtitle(&pid, 0, 0, &ms, &pts, &clock, &timeout, &canvas,
                                             &width, &height, &progress);
    if (r == E_VELMORA_TIMEOUT) continue;
    if (r == E_FAIL && pid == 0xFFFFFFFF) break;
    if (r < 0 || !(r & VELMORA_END_OF_DISPLAY_SET)) continue;
    int32_t right = -1, left = width;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (canvas[(static_cast<size_t>(y) * width + x) * 4 + 3] != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    if (right >= 0) widths.push_back(right - left + 1);
  }
  return widths;
}

TEST(SubtitleEntry, EachEntryDecodesItsOwnPage) {
  for (uint32_t entry = 0; entry < 2; ++entry) {
    Fixture fixture;
    OpenTwoPages(fixture, "entry" + std::to_string(entry) + ".ts");
    ASSERT_EQ(fixture.object->SelectSubtitleEntry(kSubtitlePid, entry, 0, 0, 0, 0, 1), S_OK);
    EXPECT_EQ(ShownWidths(*fixture.object.get()), std::vector<int32_t>{8 * (int32_t(entry) + 1)})
        << "entry " << entry;
  }
}

TEST(SubtitleEntry, SwitchingEntriesOnASelectedPidTakesTheNewPage) {
  Fixture fixture;
  OpenTwoPages(fixture, "switch.ts");
  ASSERT_EQ(fixture.object->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  ASSERT_EQ(fixture.object->SelectSubtitleEntry(kSubtitlePid, 1, 0, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(ShownWidths(*fixture.object.get()), std::vector<int32_t>{16});
}

TEST(SubtitleEntry, AnEntryBeyondTheListIsRefusedAndChangesNothing) {
  Fixture fixture;
  OpenTwoPages(fixture, "beyond.ts");
  ASSERT_EQ(fixture.object->SelectSubtitleEntry(kSubtitlePid, 0, 0, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(fixture.object->SelectSubtitleEntry(kSubtitlePid, 2, 0, 0, 0, 0, 1), E_INVALIDARG);
  EXPECT_EQ(ShownWidths(*fixture.object.get()), std::vector<int32_t>{8});
}

TEST(ProgramStartErrors, NullPointersAndUnknownProgramsAreRefused) {
  Fixture fixture;
  OpenTwoPages(fixture, "errors.ts");
  int64_t pts = 0, ms = 0;
  EXPECT_EQ(fixture.object->GetProgramStart(0, nullptr, &ms), E_POINTER);
  EXPECT_EQ(fixture.object->GetProgramStart(0, &pts, nullptr), E_POINTER);
  EXPECT_EQ(fixture.object->GetProgramStart(1, &pts, &ms), E_FAIL);
  // The program has no audio or video stream: no start to report.
  EXPECT_EQ(fixture.object->GetProgramStart(0, &pts, &ms), E_FAIL);
}

}  // namespace
}  // namespace velmora::testing
