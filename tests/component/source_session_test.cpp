// Each source is a session of its own: a new source on an object gives what a
// fresh object gives, and a source that cannot be read ends retrieval at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "session_fixture.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

constexpr uint16_t kPageId = 1;

// One program with a subtitle stream and `count` display sets; the PIDs and
// PTS differ per `variant` so that two files are told apart.
Bytes SubtitleFile(int variant, int count) {
  const uint16_t pmtPid = static_cast<uint16_t>(0x100 + variant);
  const uint16_t pcrPid = static_cast<uint16_t>(0x300 + variant);
  const uint16_t subtitlePid = static_cast<uint16_t>(0x200 + variant);
  const int64_t origin = 1000000 * (variant + 1);
  StreamBuilder stream;
  stream.Pat({{static_cast<uint16_t>(variant + 1), pmtPid}})
      .Pmt(pmtPid, static_cast<uint16_t>(variant + 1), pcrPid,
           {{0x06, subtitlePid, SubtitlingDescriptor({{"eng", 0x10, kPageId, kPageId}})}});
  for (int k = 0; k < count; ++k) {
    stream.Pcr(pcrPid, origin + k * 90000)
        .SubtitlePes(subtitlePid, origin + k * 90000 + 4500,
                     PesDataField({PageCompositionSegment(kPageId, 5, k & 15, 0, {}),
                                   EndOfDisplaySetSegment(kPageId)}));
  }
  return stream.PadTo(190000).bytes();
}

struct Seen {
  HRESULT analysis;
  std::string catalogue;
  std::vector<PulledSubtitle> subtitles;
  HRESULT clock;
};

Seen Look(IVelmora* object) {
  Seen seen;
  seen.analysis = object->Analyze();
  seen.catalogue = CatalogueText(object);
  seen.subtitles = PullEverything(object);
  int64_t clock = 0;
  seen.clock = object->GetProgramClock(1, &clock);
  return seen;
}

TEST(SourceSession, ASecondOpenFileGivesWhatAFreshObjectGives) {
  TempFile first("a.ts", SubtitleFile(0, 3));
  TempFile second("b.ts", SubtitleFile(1, 5));

  ComPtr<IVelmora> fresh;
  ASSERT_EQ(CreateVelmora(fresh), S_OK);
  ASSERT_EQ(fresh->OpenFile(Wide(Utf16(second.path()))), S_OK);
  const Seen expected = Look(fresh.get());
  ASSERT_EQ(expected.analysis, S_OK);
  ASSERT_EQ(expected.subtitles.size(), 5u);

  ComPtr<IVelmora> reused;
  ASSERT_EQ(CreateVelmora(reused), S_OK);
  ASSERT_EQ(reused->OpenFile(Wide(Utf16(first.path()))), S_OK);
  const Seen before = Look(reused.get());
  ASSERT_EQ(before.subtitles.size(), 3u);
  // The first file's stream stays selected when the second opens.
  ASSERT_EQ(reused->OpenFile(Wide(Utf16(second.path()))), S_OK);
  const Seen after = Look(reused.get());
  EXPECT_EQ(after.analysis, expected.analysis);
  EXPECT_EQ(after.catalogue, expected.catalogue);
  EXPECT_EQ(after.subtitles, expected.subtitles);
  EXPECT_EQ(after.clock, expected.clock);
}

TEST(SourceSession, AFailedOpenFileKeepsTheSessionItHad) {
  TempFile file("a.ts", SubtitleFile(0, 2));
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  ASSERT_EQ(object->Analyze(), S_OK);
  const std::string catalogue = CatalogueText(object.get());
  EXPECT_EQ(object->OpenFile(Wide(Utf16("/nonexistent/velmora.ts"))), E_FAIL);
  EXPECT_EQ(CatalogueText(object.get()), catalogue);
  EXPECT_EQ(PullEverything(object.get()).size(), 2u);
}

// A source without a single packet sync never yields a packet: retrieval
// answers E_FAIL at once instead of reading it for ever. /dev/zero never
// ends; where the system has none a large file of zeros stands in.
TEST(SourceSession, RetrievalFromASourceWhoseAnalysisFoundNoSyncAnswersFail) {
  std::unique_ptr<TempFile> zeros;
  std::string path = "/dev/zero";
  if (!std::filesystem::exists(path)) {
    zeros = std::make_unique<TempFile>("zeros.ts", Bytes(4 << 20, 0x00));
    path = zeros->path();
  }
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(path))), S_OK);
  EXPECT_EQ(object->Analyze(), E_VELMORA_NOSYNC);
  ASSERT_EQ(object->SelectSubtitleStream(0x200, 0, 0, 0, 0, 1), S_OK);
  uint32_t pid = 0;
  int64_t time = 0, pts = 0, clock = 0;
  uint8_t timeout = 0;
  uint8_t* canvas = nullptr;
  int32_t width = 0, height = 0, progress = -2;
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout, &canvas, &width,
                                      &height, &progress),
              E_FAIL);
  }
  EXPECT_EQ(progress, -2);
}

}  // namespace
}  // namespace velmora::testing
