// IVelmora4 on files: teletext subtitle pages listed (announced and found),
// selected, and their cues read on the program's time line through the one
// retrieval path (the real captures beside FFmpeg: teletext_ffmpeg_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>

#include "com_helpers.h"
#include "stream_builder.h"
#include "support/teletext_writer.h"
#include "teletext_cues.h"

namespace velmora::testing {
namespace {

class TeletextInterface : public ::testing::Test {
 protected:
  void Open(const std::string& path, HRESULT expected = S_OK) {
    ComPtr<IVelmora> first;
    ASSERT_EQ(CreateVelmora(first), S_OK);
    ASSERT_EQ(first->QueryInterface(IID_IVelmora4, object_.out()), S_OK);
    ASSERT_EQ(object_->OpenFile(Wide(Utf16(path))), S_OK);
    ASSERT_EQ(object_->Analyze(), expected);
  }
  std::vector<VelmoraTeletextPage> Pages() {
    std::vector<VelmoraTeletextPage> pages;
    uint32_t count = 0;
    EXPECT_EQ(object_->GetTeletextPageCount(&count), S_OK);
    for (uint32_t i = 0; i < count; ++i) {
      VelmoraTeletextPage page{};
      EXPECT_EQ(object_->GetTeletextPage(i, &page), S_OK);
      pages.push_back(page);
    }
    VelmoraTeletextPage beyond{};
    EXPECT_EQ(object_->GetTeletextPage(count, &beyond), E_FAIL);
    return pages;
  }
  ComPtr<IVelmora4> object_;
};

TtxPage Sub(int64_t timeMs, int page, const std::string& text) {
  TtxPage p;
  p.timeMs = timeMs;
  p.page = page;
  p.rows = {{22, BoxedRow(text, 3)}};
  return p;
}

// Page 888 announced, page 777 only in the data; a time-filling header first.
std::vector<TtxField> TwoPageFields() {
  TtxPage start;
  start.page = 0xFF;
  start.bits.subtitle = false;
  start.terminate = false;
  TtxPage clear777;
  clear777.timeMs = 4000;
  clear777.page = 0x77;
  clear777.magazine = 7;
  TtxPage p777 = Sub(1500, 0x77, "seven");
  p777.magazine = 7;
  auto fields =
      TeletextFields({start, Sub(1000, 0x88, "first"), p777, Sub(3000, 0x88, "second"), clear777});
  fields.push_back(
      {6000, TeletextDataField({TeletextHeader(1, 0xFF, 0, TtxHeaderBits{.subtitle = false})})});
  return fields;
}

TEST_F(TeletextInterface, ListsAnnouncedAndFoundPagesAfterAnalyze) {
  TempFile file("two-pages.ts", TeletextTransportStream(TwoPageFields()));
  Open(file.path());
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].pid, 0x101u);
  EXPECT_EQ(pages[0].page, 0x888);
  EXPECT_EQ(pages[0].origin, VELMORA_TELETEXT_ANNOUNCED | VELMORA_TELETEXT_FOUND);
  EXPECT_EQ(pages[0].teletextType, 2);
  EXPECT_STREQ(pages[0].language, "eng");
  EXPECT_EQ(pages[0].selected, 0u);
  EXPECT_EQ(pages[0].firstFoundMs, 1100);  // 1 s after the first PES, whose PCR is 100 ms earlier
  EXPECT_EQ(pages[1].page, 0x777);
  EXPECT_EQ(pages[1].origin, VELMORA_TELETEXT_FOUND);
  EXPECT_EQ(pages[1].teletextType, 0);
  EXPECT_STREQ(pages[1].language, "eng");  // English is the Latin set's first option
  // Analyze went back to the start: retrieval meets every cue.
  for (const VelmoraTeletextPage& page : pages) EXPECT_EQ(page.cueCount, 0u);
}

TEST_F(TeletextInterface, SelectedPagesGiveCuesOnTheProgramTimeLine) {
  TempFile file("two-pages.ts", TeletextTransportStream(TwoPageFields()));
  Open(file.path());
  ASSERT_EQ(object_->SelectTeletextPage(0x101, 0x888), S_OK);
  const auto cues = ReadCuesToEnd(object_.get());
  // The program time line starts at the first PCR, 100 ms before the first
  // PES (at 0 ms of the fields).
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].page, 0x888);
  EXPECT_EQ(cues[0].text, "first");
  EXPECT_EQ(cues[0].startMs, 1100);
  EXPECT_EQ(cues[0].endMs, 3100);
  EXPECT_EQ(cues[0].pts, 90000 + 90 * 1000);
  EXPECT_EQ(cues[0].firstSpan.row, 22);
  EXPECT_EQ(cues[0].firstSpan.foreground, 3);
  EXPECT_EQ(cues[1].text, "second");
  EXPECT_EQ(cues[1].startMs, 3100);
  EXPECT_EQ(cues[1].endMs, 6100);  // the end of the source: the last PES
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].selected, 1u);
  EXPECT_EQ(pages[0].cueCount, 2u);
  EXPECT_EQ(pages[1].selected, 0u);
  EXPECT_EQ(pages[1].cueCount, 1u);  // counted, not handed out

  // Rewind reads it all again, the same cues.
  object_->Rewind();
  const auto again = ReadCuesToEnd(object_.get());
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].startMs, 3100);
}

TEST_F(TeletextInterface, AllPagesOfAPidAndTheTimeOut) {
  TempFile file("two-pages.ts", TeletextTransportStream(TwoPageFields()));
  Open(file.path());
  ASSERT_EQ(object_->SetTeletextTimeOut(1000), S_OK);
  ASSERT_EQ(object_->SelectTeletextPage(0x101, VELMORA_TELETEXT_ALL_PAGES), S_OK);
  const auto cues = ReadCuesToEnd(object_.get());
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0].text, "first");
  EXPECT_EQ(cues[0].endMs, 2100);  // not sent again for 1 s
  EXPECT_EQ(cues[1].text, "seven");
  EXPECT_EQ(cues[1].endMs, 2600);
  EXPECT_EQ(cues[2].text, "second");
}

TEST_F(TeletextInterface, APesWithoutPtsTakesTheClocksTime) {
  TtxStreamOptions options;
  options.withoutPts = {3};  // "second": its PCR is 100 ms before the PTS it would have had
  TempFile file("without-pts.ts", TeletextTransportStream(TwoPageFields(), options));
  Open(file.path());
  ASSERT_EQ(object_->SelectTeletextPage(0x101, 0x888), S_OK);
  const auto cues = ReadCuesToEnd(object_.get());
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[1].text, "second");
  EXPECT_EQ(cues[1].startMs, 3000);
  EXPECT_EQ(cues[1].pts, -1);
  EXPECT_EQ(cues[0].endMs, 3000);
}

TEST_F(TeletextInterface, BadSelectionsAreRefused) {
  TempFile file("two-pages.ts", TeletextTransportStream(TwoPageFields()));
  Open(file.path());
  EXPECT_EQ(object_->SelectTeletextPage(0x102, 0x888), E_INVALIDARG);  // no teletext PID
  EXPECT_EQ(object_->SelectTeletextPage(0x101, 0x088), E_INVALIDARG);  // magazine 0
  EXPECT_EQ(object_->SelectTeletextPage(0x101, 0x988), E_INVALIDARG);  // magazine 9
  EXPECT_EQ(object_->GetTeletextCue(nullptr), E_POINTER);
  EXPECT_EQ(object_->GetTeletextPageCount(nullptr), E_POINTER);
  auto cue = std::make_unique<VelmoraTeletextCue>();
  EXPECT_EQ(object_->GetTeletextCue(cue.get()), S_FALSE);
}

TEST_F(TeletextInterface, AStreamWithoutTeletextListsNothing) {
  Open(std::string(VELMORA_TESTDATA_DIR) + "/gst-sd-dvbsub.ts");
  EXPECT_TRUE(Pages().empty());
}

}  // namespace
}  // namespace velmora::testing
