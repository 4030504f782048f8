// Selecting subtitle streams of a file and pulling decoded subtitles.
#include <gtest/gtest.h>

#include <cstring>

#include "com_helpers.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

// Builds transport streams in memory, writes them to a temporary file and pulls decoded subtitles
// from it, checking results, times, clock and pixels. The fixture's Open creates the object, opens
// the file and analyses it; after that a subtitle PID is selected and its results are pulled. The
// outputs are preset with marks, so a test can also see which ones a call left alone. Times are
// milliseconds counted from the first PCR, while PTS and PCR values run at 90 ticks per
// millisecond. The parameterised fixtures take the same path over clock jumps and packet spacings.
constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kPcrPid = 0x101;
constexpr uint16_t kSubtitlePid = 0x200;
constexpr uint16_t kPageId = 1;
constexpr int64_t kOrigin = 1000000;
constexpr int64_t kWrap = int64_t{1} << 33;

Bytes SubtitleDescriptor() { return SubtitlingDescriptor({{"eng", 0x10, kPageId, kPageId}}); }

// PAT, one program whose PMT lists a DVB subtitle stream (not analysed, so
// the probe completes with the PMT).
StreamBuilder OneProgram() {
  StreamBuilder stream;
  stream.Pat({{1, kPmtPid}}).Pmt(kPmtPid, 1, kPcrPid, {{0x06, kSubtitlePid, SubtitleDescriptor()}});
  return stream;
}

// A display set: page with one 4x2 region filled with default CLUT entry 1
// (a red CLUT entry), and the end of the display set.
Bytes FilledRegionDisplaySet() {
  RegionComposition region;
  region.regionId = 0;
  region.fill = true;
  region.width = 4;
  region.height = 2;
  region.depth = 2;
  region.levelOfCompatibility = 2;
  region.clutId = 0;
  region.pixelCode4 = 1;
  // The fill takes its colour from a CLUT defined before the region.
  return PesDataField(
      {PageCompositionSegment(kPageId, 5, 0, 2, {{0, 10, 20}}),
       ClutDefinitionSegment(kPageId, 0, 0, {{1, false, true, false, true, 81, 240, 90, 0}}),
       RegionCompositionSegment(kPageId, region), EndOfDisplaySetSegment(kPageId)});
}

// The smallest PES that is reported: one stuffing segment of the page.
Bytes PageStuffing() { return PesDataField({Segment(0xFF, kPageId, {})}); }

// An output that still holds its preset after a call was not written. Tests use this to tell the
// end of the file, where pid keeps 0xDEADBEEF, from an E_FAIL that did name a stream.
struct Pulled {
  HRESULT result = 0;
  uint32_t pid = 0xDEADBEEF;
  int64_t time = 0x5A5A;
  int64_t pts = 0x5A5A;
  int64_t clock = 0x5A5A;
  uint8_t timeout = 0xAA;
  uint8_t* canvas = nullptr;
  int32_t width = -7, height = -7, progress = -7;
};

class Retrieval : public ::testing::Test {
 protected:
  // Files shorter than one analysis chunk cannot be analysed: pad with null
  // packets.
  static Bytes Padded(Bytes bytes, int stride = 188) {
    while (bytes.size() < 190000) {
      Bytes null = MakePacket(0x1FFF, 0, Bytes(184, 0xFF));
      // The packet is 188 bytes, so a wider stride appends filler: 192 adds four bytes of 0xFF.
      // The padding must use the same stride as the packets before it, or the spacing would change
      // in mid-file.
      null.resize(static_cast<size_t>(stride), 0xFF);
      Append(bytes, null);
    }
    return bytes;
  }
  void Open(const Bytes& bytes, HRESULT expectedAnalysis = S_OK, int stride = 188) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Names of parameterised tests contain a slash, which would be read as a directory in the file
    // name.
    for (char& c : name) c = c == '/' ? '-' : c;
    file_ = std::make_unique<TempFile>(name + ".ts", Padded(bytes, stride));
    ASSERT_EQ(CreateVelmora(object_), S_OK);
    ASSERT_EQ(object_->OpenFile(Wide(Utf16(file_->path()))), S_OK);
    ASSERT_EQ(object_->Analyze(), expectedAnalysis);
  }
  // Presets are fresh for each call, so nothing carries over from the pull before. The canvas is
  // kept as a pointer, neither copied nor freed here; a test that needs pixels after a further
  // pull has to copy them first.
  Pulled Pull() {
    Pulled p;
    p.result = object_->GetNextSubtitle(&p.pid, 0, 0, &p.time, &p.pts, &p.clock, &p.timeout,
                                        &p.canvas, &p.width, &p.height, &p.progress);
    return p;
  }
  // Pulls until the end of the file, skipping time-outs.
  std::vector<Pulled> PullAll() {
    // E_FAIL ends the loop and is not stored. A stream without subtitling entries gives the same
    // answer, so this suits sources where E_FAIL means the end. Results other than E_FAIL and the
    // time-out are kept.
    std::vector<Pulled> all;
    for (;;) {
      Pulled p = Pull();
      if (p.result == E_FAIL) return all;
      if (p.result != E_VELMORA_TIMEOUT) all.push_back(p);
    }
  }

  std::unique_ptr<TempFile> file_;
  ComPtr<IVelmora> object_;
};

TEST_F(Retrieval, ADisplaySetComesOutWithItsTimesFlagsAndCanvas) {
  StreamBuilder stream = OneProgram();
  // The PES lies between two PCRs. When it is delivered just the first has been read, so clock is
  // still kOrigin, and the PTS 90000 ticks later gives 90000 / 90 = 1000 ms.
  stream.Pcr(kPcrPid, kOrigin).SubtitlePes(kSubtitlePid, kOrigin + 90000, FilledRegionDisplaySet());
  stream.Pcr(kPcrPid, kOrigin + 45000);
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 7, 0, 0, 0, 1), S_OK);

  const Pulled p = Pull();
  EXPECT_EQ(p.result, VELMORA_END_OF_DISPLAY_SET | VELMORA_PAGE_CHANGED);
  EXPECT_EQ(p.pid, kSubtitlePid);
  EXPECT_EQ(p.pts, kOrigin + 90000);
  EXPECT_EQ(p.time, 1000);
  EXPECT_EQ(p.clock, kOrigin);
  EXPECT_EQ(p.timeout, 5);
  ASSERT_NE(p.canvas, nullptr);
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.height, 576);
  EXPECT_GT(p.progress, 0);
  EXPECT_LE(p.progress, 1000);
  // The region at (10, 20) is filled with CLUT entry 1 and nothing else shows.
  int visible = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // Four bytes a pixel with alpha last, and rows follow without a gap: the region's corner
      // (10, 20) is at (20 * 720 + 10) * 4 = 57640.
      const uint8_t* pixel = p.canvas + (static_cast<size_t>(y) * p.width + x) * 4;
      if (pixel[3] == 0) continue;
      ++visible;
      EXPECT_TRUE(x >= 10 && x < 14 && y >= 20 && y < 22) << x << "," << y;
    }
  }
  EXPECT_EQ(visible, 8);

  // The program clock follows the reading position: it stands at the first PCR after one pull and
  // reaches the second during the pull that runs into the end.
  int64_t lastPcr = 0;
  EXPECT_EQ(object_->GetProgramClock(0, &lastPcr), S_OK);
  EXPECT_EQ(lastPcr, kOrigin);
  EXPECT_EQ(Pull().result, E_FAIL);
  EXPECT_EQ(object_->GetProgramClock(0, &lastPcr), S_OK);
  EXPECT_EQ(lastPcr, kOrigin + 45000);
}

// The PCRs are given in file order, and the PTS follows them all. The expected clock includes a
// counted wrap: after 2^33 - 900 and 90000 it is 2^33 + 90000. A PTS of 90900 then lies 91800
// ticks after the origin, which is 1020 ms.
struct ClockCase {
  const char* description;
  std::vector<std::pair<int64_t, bool>> pcrs;  // value, discontinuity
  int64_t pts;
  int64_t expectedTime;
  int64_t expectedClock;
};

class Clock : public Retrieval, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(Clock, CountsWrapsAndMeasuresFromTheFirstPcr) {
  StreamBuilder stream = OneProgram();
  for (const auto& [pcr, discontinuity] : GetParam().pcrs) stream.Pcr(kPcrPid, pcr, discontinuity);
  stream.SubtitlePes(kSubtitlePid, GetParam().pts, PageStuffing());
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  const Pulled p = Pull();
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.time, GetParam().expectedTime);
  EXPECT_EQ(p.clock, GetParam().expectedClock);
}

// When the clock jumps without wrapping, the new PCR is placed at the time already reached, 0 ms
// in these rows, and the PTS counts on from there: a drop of 900001 leaves the PTS 900001 ticks
// ahead, so 900001 / 90 = 10000 ms. With a PTS three hours ahead the time is the clock's own,
// 45000 / 90 = 500 ms. A PTS of 0 just after a wrap counts as 2^33, 90000 ticks after the origin,
// although the clock is already 100 past it.
INSTANTIATE_TEST_SUITE_P(
    Pcrs, Clock,
    ::testing::Values(
        ClockCase{"OneSecondAfterTheOrigin", {{kOrigin, false}}, kOrigin + 90000, 1000, kOrigin},
        ClockCase{"BeforeTheOriginIsNegative", {{kOrigin, false}}, kOrigin - 900, -10, kOrigin},
        // Far from 2^33 a drop is a jump, not a wrap: the time line holds.
        ClockCase{"DropOf900001FarFromTheTopIsNoWrap",
                  {{kOrigin + 900001, false}, {kOrigin, false}},
                  kOrigin + 900001,
                  900001 / 90,
                  kOrigin},
        ClockCase{"DropFromNearTheTopToNearZeroCountsAWrap",
                  {{kWrap - 900, false}, {90000, false}},
                  90000 + 900,
                  (90000 + 900 + 900) / 90,
                  kWrap + 90000},
        ClockCase{"DropOf900000IsNoWrapAndHoldsTheTime",
                  {{kOrigin + 900000, false}, {kOrigin, false}},
                  kOrigin + 900000,
                  10000,
                  kOrigin},
        ClockCase{"DiscontinuityNeverWrapsAndHoldsTheTime",
                  {{kWrap - 1000, false}, {5, true}},
                  5 + 90000,
                  1000,
                  5},
        ClockCase{"DamagedPtsTakesTheClock",
                  {{kOrigin, false}, {kOrigin + 45000, false}},
                  kOrigin + 3 * 3600 * 90000,
                  500,
                  kOrigin + 45000},
        ClockCase{"PtsZeroAfterAWrap",
                  {{kWrap - 90000, false}, {100, false}},
                  0,
                  90000 / 90,
                  kWrap + 100}),
    [](const auto& row) { return std::string(row.param.description); });

// A PES without a declared length ends only at the next start of its PID; at
// the end of the source there is none, and the last display set is decoded
// then instead of being lost.
TEST_F(Retrieval, TheLastPesWithoutALengthIsDecodedAtTheEndOfTheSource) {
  StreamBuilder stream = OneProgram();
  PesOptions unbounded;
  unbounded.streamId = 0xBD;
  unbounded.pts = kOrigin + 90000;
  unbounded.bounded = false;
  uint8_t cc = 0;
  // The first PES is over at the latest when the second starts on the same PID. Nothing but null
  // packets follows the second, so its result depends on the flush at the end of the source.
  stream.Pcr(kPcrPid, kOrigin)
      .SubtitlePes(kSubtitlePid, kOrigin + 45000, PageStuffing())
      .Raw(PesPackets(kSubtitlePid, MakePes(FilledRegionDisplaySet(), unbounded), cc));
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  const std::vector<Pulled> all = PullAll();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].result, VELMORA_END_OF_DISPLAY_SET | VELMORA_PAGE_CHANGED);
  EXPECT_EQ(all[1].pts, kOrigin + 90000);
  EXPECT_EQ(all[1].pid, kSubtitlePid);
  EXPECT_EQ(Pull().result, E_FAIL) << "the end is reported once the flush is done";
}

TEST_F(Retrieval, PacketsBeforeTheFirstPcrAreSkipped) {
  StreamBuilder stream = OneProgram();
  // With no PCR read yet there is no origin to measure from, so this PES is dropped rather than
  // reported later.
  stream.SubtitlePes(kSubtitlePid, kOrigin, PageStuffing());
  stream.Pcr(kPcrPid, kOrigin).SubtitlePes(kSubtitlePid, kOrigin + 900, PageStuffing());
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  const std::vector<Pulled> all = PullAll();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].pts, kOrigin + 900);
}

TEST_F(Retrieval, TwoProgramsSharingAPcrPidBothYieldSubtitles) {
  constexpr uint16_t kSecondPmt = 0x110, kSecondSubtitles = 0x210;
  // One PCR packet has to set the clock of both programs. PTS offsets of 90 and 180 ticks then
  // give 1 and 2 ms, and program index 1 reports the same clock.
  StreamBuilder stream;
  stream.Pat({{1, kPmtPid}, {2, kSecondPmt}})
      .Pmt(kPmtPid, 1, kPcrPid, {{0x06, kSubtitlePid, SubtitleDescriptor()}})
      .Pmt(kSecondPmt, 2, kPcrPid, {{0x06, kSecondSubtitles, SubtitleDescriptor()}})
      .Pcr(kPcrPid, kOrigin)
      .SubtitlePes(kSubtitlePid, kOrigin + 90, PageStuffing())
      .SubtitlePes(kSecondSubtitles, kOrigin + 180, PageStuffing());
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  ASSERT_EQ(object_->SelectSubtitleStream(kSecondSubtitles, 0, 0, 0, 0, 1), S_OK);
  const std::vector<Pulled> all = PullAll();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].pid, kSubtitlePid);
  EXPECT_EQ(all[0].time, 1);
  EXPECT_EQ(all[1].pid, kSecondSubtitles);
  EXPECT_EQ(all[1].time, 2);
  int64_t clock = 0;
  EXPECT_EQ(object_->GetProgramClock(1, &clock), S_OK);
  EXPECT_EQ(clock, kOrigin);
}

TEST_F(Retrieval, DataThatIsNotSubtitlingAnswers16WithoutTimes) {
  StreamBuilder stream = OneProgram();
  // A DVB subtitling data field starts with 0x20, so 0x21 marks the payload as something else. The
  // PID and a canvas are still delivered, while time and pts keep their presets.
  stream.Pcr(kPcrPid, kOrigin).SubtitlePes(kSubtitlePid, kOrigin + 90, Bytes{0x21, 0x00, 0xFF});
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  const Pulled p = Pull();
  EXPECT_EQ(p.result, VELMORA_NOT_SUBTITLE_DATA);
  EXPECT_EQ(p.pid, kSubtitlePid);
  EXPECT_NE(p.canvas, nullptr);
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.time, 0x5A5A);  // not written
  EXPECT_EQ(p.pts, 0x5A5A);
}

TEST_F(Retrieval, AStreamWithoutSubtitlingEntriesAnswersFail) {
  StreamBuilder stream;
  // The stream has no descriptor, so no page is known to decode for. Its PES is answered with
  // E_FAIL, but with pid and clock written.
  stream.Pat({{1, kPmtPid}})
      .Pmt(kPmtPid, 1, kPcrPid, {{0x06, kSubtitlePid, {}}})
      .Pcr(kPcrPid, kOrigin)
      .SubtitlePes(kSubtitlePid, kOrigin + 90, PageStuffing())
      .Pcr(kPcrPid, kOrigin + 9000);
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  const Pulled p = Pull();
  EXPECT_EQ(p.result, E_FAIL);
  EXPECT_EQ(p.pid, kSubtitlePid);  // written: this is not the end of the file
  EXPECT_EQ(p.clock, kOrigin);
}

TEST_F(Retrieval, AtTheEndOfTheFileNothingIsWrittenAndRewindRepeatsTheFirstPass) {
  StreamBuilder stream = OneProgram();
  // The second display set lists no region and so empties the page. Without it, the canvas after
  // Rewind could show the region merely because it was left over from the first pass.
  stream.Pcr(kPcrPid, kOrigin)
      .SubtitlePes(kSubtitlePid, kOrigin + 90000, FilledRegionDisplaySet())
      .Pcr(kPcrPid, kOrigin + 90000)
      .SubtitlePes(kSubtitlePid, kOrigin + 180000,
                   PesDataField({PageCompositionSegment(kPageId, 5, 1, 0, {}),
                                 EndOfDisplaySetSegment(kPageId)}))
      .Pcr(kPcrPid, kOrigin + 180000);
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  const std::vector<Pulled> first = PullAll();
  ASSERT_EQ(first.size(), 2u);
  const Pulled end = Pull();
  EXPECT_EQ(end.result, E_FAIL);
  EXPECT_EQ(end.pid, 0xDEADBEEF);
  EXPECT_EQ(end.progress, -7);

  EXPECT_EQ(object_->Rewind(), S_OK);
  int64_t clock = 0;
  EXPECT_EQ(object_->GetProgramClock(0, &clock), S_OK);
  EXPECT_EQ(clock, -1);  // reset until a PCR is read again
  // Rewind has to reset the decoder and the time origin along with the reading position: flags,
  // PTS, time and clock equal those of the first pull, and the eight pixels are drawn again.
  const Pulled again = Pull();
  EXPECT_EQ(again.result, first[0].result);
  EXPECT_EQ(again.pts, first[0].pts);
  EXPECT_EQ(again.time, first[0].time);
  EXPECT_EQ(again.clock, first[0].clock);
  int visible = 0;
  for (int i = 0; i < again.width * again.height; ++i) visible += again.canvas[i * 4 + 3] != 0;
  EXPECT_EQ(visible, 8);
}

TEST_F(Retrieval, SelectingBeforeAnalysisNeverYields) {
  StreamBuilder stream = OneProgram();
  stream.Pcr(kPcrPid, kOrigin).SubtitlePes(kSubtitlePid, kOrigin + 90, PageStuffing());
  file_ = std::make_unique<TempFile>("select-before.ts", Padded(stream.bytes()));
  ASSERT_EQ(CreateVelmora(object_), S_OK);
  ASSERT_EQ(object_->OpenFile(Wide(Utf16(file_->path()))), S_OK);
  // No analysis has run at this point, yet the call succeeds. Selecting the same PID again after
  // Analyze also succeeds but does not make the stream yield.
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  ASSERT_EQ(object_->Analyze(), S_OK);
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  EXPECT_TRUE(PullAll().empty());
}

TEST_F(Retrieval, ReselectingChangesTheOptionsOfTheNextDecode) {
  StreamBuilder stream = OneProgram();
  stream.Pcr(kPcrPid, kOrigin);
  // Three identical display sets: a 4x2 region of a dark grey (Y 80 in a
  // CLUT of their own), away from the middle value that contrast keeps.
  for (int k = 0; k < 3; ++k) {
    RegionComposition region;
    region.width = 4;
    region.height = 2;
    region.depth = 1;
    region.clutId = 3;
    region.objects = {{1, 0, 0, 0, 0}};
    stream.SubtitlePes(
        kSubtitlePid, kOrigin + 900 * (k + 1),
        PesDataField({PageCompositionSegment(kPageId, 5, 0, 2, {{0, 0, 0}}),
                      ClutDefinitionSegment(kPageId, 3, 0, {{1, true, false, false, true, 80}}),
                      RegionCompositionSegment(kPageId, region),
                      ObjectDataFromPixels(kPageId, 1, 2, {{1, 1, 1, 1}, {1, 1, 1, 1}}),
                      EndOfDisplaySetSegment(kPageId)}));
  }
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  const Pulled plain = Pull();
  ASSERT_GE(plain.result, 0);
  // Copied now because it is compared after further pulls, when the canvas may show another
  // display set.
  const std::vector<uint8_t> grey(plain.canvas, plain.canvas + 4);
  ASSERT_EQ(grey[3], 255);
  ASSERT_EQ(grey[0], grey[1]);
  ASSERT_EQ(grey[1], grey[2]);
  // Bounds on the test's own input: the grey must lie below the middle value that contrast keeps,
  // yet be bright enough for a darker result to be seen.
  ASSERT_GT(grey[0], 20);
  ASSERT_LT(grey[0], 110);

  // Selecting the PID a second time replaces its options, and the next pull decodes with them. Y
  // 80 is below the middle, so contrast makes the three colour channels smaller while alpha stays
  // 255.
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, /*contrast=*/1, 200, 1), S_OK);
  const Pulled contrasted = Pull();
  ASSERT_GE(contrasted.result, 0);
  for (int c = 0; c < 3; ++c) EXPECT_LT(contrasted.canvas[c], grey[c]) << "channel " << c;
  EXPECT_EQ(contrasted.canvas[3], 255);

  // Turning it off again gives back the plain colour.
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 200, 1), S_OK);
  const Pulled again = Pull();
  ASSERT_GE(again.result, 0);
  EXPECT_EQ(std::vector<uint8_t>(again.canvas, again.canvas + 4), grey);
}

// Every spacing a file may use, with 0x0F filler: stray bytes would read as
// segments. A PES of several packets, so that each one's extra bytes fall
// inside it.
class Spacing : public Retrieval, public ::testing::WithParamInterface<int> {};

TEST_P(Spacing, PaddedPacketsNeverCarryTheirExtraBytesIntoThePes) {
  StreamBuilder stream = OneProgram();
  Bytes segments = FilledRegionDisplaySet();
  // A stuffing segment of another page ahead makes the PES span packets.
  Bytes field = PesDataField({Segment(0xFF, 7, Bytes(400, 0x00))});
  // Joins two data fields into one: the first loses its end marker and the second its two header
  // bytes, leaving one header, the stuffing, the display set and one end marker. The 400 stuffing
  // bytes exceed two packet payloads of at most 184 bytes, so the PES spans at least three
  // packets.
  field.resize(field.size() - 1);  // without its end marker
  field.insert(field.end(), segments.begin() + 2, segments.end());
  stream.Pcr(kPcrPid, kOrigin).SubtitlePes(kSubtitlePid, kOrigin + 90, field);
  stream.Pcr(kPcrPid, kOrigin + 900);
  const int stride = GetParam();
  Open(stride == 188 ? stream.bytes() : ToPadded(stream.bytes(), stride - 188, 0x0F), S_OK, stride);
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);
  const Pulled p = Pull();
  EXPECT_EQ(p.result, VELMORA_END_OF_DISPLAY_SET | VELMORA_PAGE_CHANGED);
  EXPECT_EQ(p.time, 1);
  int visible = 0;
  // The null check matters when the pull failed: the EXPECTs above do not stop the test, and the
  // presets of -7 multiply to 49, so the loop would otherwise read through a null canvas.
  for (int i = 0; p.canvas != nullptr && i < p.width * p.height; ++i) {
    visible += p.canvas[i * 4 + 3] != 0;
  }
  EXPECT_EQ(visible, 8);
  EXPECT_EQ(Pull().result, E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Files, Spacing, ::testing::Values(188, 192, 204, 208),
                         [](const auto& row) { return "Stride" + std::to_string(row.param); });

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// Two services on one PID as composition pages 1 and 2 (each with its own
// subtitling entry). Selected for page 1, page 2's display sets must neither
// be reported nor touch page 1's canvas.
TEST_F(Retrieval, AnotherPageOnThePidIsNeitherReportedNorDrawn) {
  constexpr uint16_t kOtherPage = 2;
  // Both pages use the same region, CLUT and object numbers, so the page id has to keep them
  // apart. Page 1 is drawn at x 10 and page 2 at x 100, where its pixels would fall outside the
  // bounds checked below.
  const auto show = [](uint16_t page, uint8_t code, uint16_t x) {
    RegionComposition region{.regionId = 0, .width = 4, .height = 2, .depth = 2, .clutId = 0};
    region.objects = {{.objectId = 1}};
    return PesDataField(
        {PageCompositionSegment(page, 5, 0, 2, {{0, x, 20}}),
         RegionCompositionSegment(page, region),
         ClutDefinitionSegment(page, 0, 0,
                               {{.entryId = 1, .flag4 = true, .y = 81, .cr = 240, .cb = 90},
                                {.entryId = 2, .flag4 = true, .y = 145, .cr = 54, .cb = 34}}),
         ObjectDataFromPixels(page, 1, 4, {std::vector<uint8_t>(4, code)}),
         EndOfDisplaySetSegment(page)});
  };
  const auto clear = [](uint16_t page) {
    return PesDataField({PageCompositionSegment(page, 5, 1, 0, {}), EndOfDisplaySetSegment(page)});
  };
  StreamBuilder stream;
  stream.Pat({{1, kPmtPid}})
      .Pmt(kPmtPid, 1, kPcrPid,
           {{0x06, kSubtitlePid,
             SubtitlingDescriptor(
                 {{"eng", 0x10, kPageId, kPageId}, {"deu", 0x10, kOtherPage, kOtherPage}})}});
  stream.Pcr(kPcrPid, kOrigin);
  // Turns milliseconds after the origin into a PTS or PCR: at(2125) is 1000000 + 191250 = 1191250.
  const auto at = [](int64_t ms) { return kOrigin + ms * 90; };
  // The two pages overlap in time. Page 1 is cleared at 3125 ms while page 2 stays up until 3425
  // ms, so the 0 pixels expected there also show that page 2 was not drawn. The empty data field
  // at 2900 ms has no segment of either page and must not produce a result.
  stream.SubtitlePes(kSubtitlePid, at(2125), show(kPageId, 1, 10))
      .SubtitlePes(kSubtitlePid, at(2625), show(kOtherPage, 2, 100))
      .Pcr(kPcrPid, at(2800))
      .SubtitlePes(kSubtitlePid, at(2900), PesDataField({}))
      .SubtitlePes(kSubtitlePid, at(3125), clear(kPageId))
      .SubtitlePes(kSubtitlePid, at(3425), clear(kOtherPage))
      .SubtitlePes(kSubtitlePid, at(3625), show(kPageId, 1, 10))
      .SubtitlePes(kSubtitlePid, at(4125), clear(kOtherPage))
      .SubtitlePes(kSubtitlePid, at(4625), clear(kPageId));
  Open(stream.bytes());
  ASSERT_EQ(object_->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 1), S_OK);

  const auto visible = [](const Pulled& p) {
    std::vector<std::pair<int, int>> shown;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (p.canvas[(static_cast<size_t>(y) * p.width + x) * 4 + 3] != 0) shown.push_back({x, y});
      }
    }
    return shown;
  };
  std::vector<int64_t> times;
  std::vector<size_t> shown;
  // Pixels are counted before the next pull, since Pull keeps a pointer and no copy; PullAll would
  // return after the whole file had been read.
  for (;;) {
    const Pulled p = Pull();
    if (p.result == E_FAIL) break;
    if (p.result == E_VELMORA_TIMEOUT) continue;
    ASSERT_EQ(p.result & VELMORA_END_OF_DISPLAY_SET, VELMORA_END_OF_DISPLAY_SET) << p.time;
    times.push_back(p.time);
    const auto pixels = visible(p);
    shown.push_back(pixels.size());
    for (const auto& [x, y] : pixels) EXPECT_TRUE(x >= 10 && x < 14 && y >= 20 && y < 22);
  }
  // Eight PES go in and four results come out: the three display sets of page 2 and the empty
  // field are not reported. A shown region covers 4 * 2 = 8 pixels.
  EXPECT_EQ(times, (std::vector<int64_t>{2125, 3125, 3625, 4625}));
  EXPECT_EQ(shown, (std::vector<size_t>{8, 0, 8, 0}));
}

}  // namespace
}  // namespace velmora::testing
