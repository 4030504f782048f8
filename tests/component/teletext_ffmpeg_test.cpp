// IVelmora4 on the real teletext captures beside FFmpeg's teletext decoder
// (Linux only: Wine cannot start the Linux FFmpeg).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "com_helpers.h"
#include "teletext/ffmpeg_cues.h"
#include "teletext_cues.h"

namespace velmora::testing {
namespace {

// The real captures through the interface: the same text as FFmpeg's
// teletext decoder, and the same starts up to where each time line begins
// (ours at the program's first PCR, or at the first PTS of a program that
// sends no PCR; FFmpeg's at the first PTS). FFmpeg's end times and missing
// clears are left out, as in the decoder's own test.
struct CaptureCase {
  const char* description;
  const char* file;
  size_t cues;
};

const CaptureCase kCaptures[] = {
    {"ShortCaptureWithPcr", "teletext-short-p801.ts", 5},
    {"LiveCaptureWithoutPcr", "teletext-live-p801.ts", 558},
};

class TeletextCaptures : public ::testing::TestWithParam<CaptureCase> {
 protected:
  std::vector<VelmoraTeletextPage> Pages() {
    std::vector<VelmoraTeletextPage> pages;
    uint32_t count = 0;
    EXPECT_EQ(object_->GetTeletextPageCount(&count), S_OK);
    for (uint32_t i = 0; i < count; ++i) {
      VelmoraTeletextPage page{};
      EXPECT_EQ(object_->GetTeletextPage(i, &page), S_OK);
      pages.push_back(page);
    }
    return pages;
  }
  ComPtr<IVelmora4> object_;
};

TEST_P(TeletextCaptures, SameTextAndStartsAsFfmpeg) {
  ASSERT_TRUE(HaveTeletextFfmpeg())
      << "ffmpeg with libzvbi is missing (scripts/install-deps.sh installs it)";
  const CaptureCase& c = GetParam();
  const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/" + c.file;
  ComPtr<IVelmora> first;
  ASSERT_EQ(CreateVelmora(first), S_OK);
  ASSERT_EQ(first->QueryInterface(IID_IVelmora4, object_.out()), S_OK);
  ASSERT_EQ(object_->OpenFile(Wide(Utf16(path))), S_OK);
  ASSERT_EQ(object_->Analyze(), S_OK);
  // The short capture also sends page 8EE with C6 set: not a page a viewer
  // can key in, so not listed.
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].pid, 0x163u);
  EXPECT_EQ(pages[0].page, 0x801);
  EXPECT_NE(pages[0].origin & VELMORA_TELETEXT_FOUND, 0);
  EXPECT_STREQ(pages[0].language, "eng");
  ASSERT_EQ(object_->SelectTeletextPage(0x163, VELMORA_TELETEXT_ALL_PAGES), S_OK);
  const auto ours = ReadCuesToEnd(object_.get());
  const auto ffmpeg = FfmpegCues(path, 801);
  ASSERT_EQ(ours.size(), c.cues);
  ASSERT_EQ(ffmpeg.size(), c.cues);
  const int64_t shift = ours[0].startMs - ffmpeg[0].startMs;
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].text, ffmpeg[i].text) << "cue " << i;
    EXPECT_LE(std::abs(ours[i].startMs - ffmpeg[i].startMs - shift), 1) << "cue " << i;
    EXPECT_GT(ours[i].endMs, ours[i].startMs) << "cue " << i;
    if (i + 1 < ours.size()) {
      EXPECT_LE(ours[i].endMs, ours[i + 1].startMs) << "cue " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Teletext, TeletextCaptures, ::testing::ValuesIn(kCaptures),
                         [](const ::testing::TestParamInfo<CaptureCase>& row) {
                           return std::string(row.param.description);
                         });

}  // namespace
}  // namespace velmora::testing
