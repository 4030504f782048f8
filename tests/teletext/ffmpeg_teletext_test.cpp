// FFmpeg's teletext decoder (libzvbi) as the independent decoder: the same
// text and start times on generated streams and on real captures.
//
// Where FFmpeg is wrong, the comparison leaves it out and says why:
// - End times: FFmpeg writes every cue to end 2^32 - 1 ms after its start
//   (no end is known when it emits). A teletext page stays shown until it is
//   erased or replaced (EN 300 706, 9.3.1.3 C4 and 15.1), which is where our
//   cues end.
// - Clears: a page erased with nothing on it ends the cue shown; FFmpeg
//   writes no empty cue for it, so only the starts of text are compared.
// - Trailing spaces of FFmpeg's lines are not compared (see FfmpegCues).
// - Repeats: FFmpeg writes a cue for every transmission of a page; the same
//   text sent again is one cue for us, so FFmpeg's consecutive copies are
//   joined before comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cue_text.h"
#include "ffmpeg_cues.h"
#include "ts/pes_header.h"

namespace velmora::testing {
namespace {

constexpr uint8_t kYellowCode = 0x03;

// Our cues of one page, the source ending at endMs.
std::vector<SrtCue> OurCues(const std::vector<TtxField>& fields, int magazine, int page,
                            int64_t endMs) {
  std::vector<SrtCue> cues;
  const int wanted = magazine * 0x100 + page;
  for (const DecodedCue& cue : DecodeFields(fields, endMs)) {
    if (cue.page == wanted) cues.push_back({cue.startMs, cue.text, cue.endMs});
  }
  return cues;
}

// Our ends: after the start, before the next cue of the page, by the end of
// the source.
void ExpectOrderedEnds(const std::vector<SrtCue>& ours, int64_t endMs) {
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_GT(ours[i].endMs, ours[i].startMs) << "cue " << i;
    EXPECT_LE(ours[i].endMs, i + 1 < ours.size() ? ours[i + 1].startMs : endMs) << "cue " << i;
  }
}

void ExpectSameCues(const std::vector<SrtCue>& ours, const std::vector<SrtCue>& ffmpeg) {
  ASSERT_EQ(ours.size(), ffmpeg.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].text, ffmpeg[i].text) << "cue " << i;
    // SRT keeps milliseconds; our times are whole ms of the 90 kHz PTS.
    EXPECT_LE(std::abs(ours[i].startMs - ffmpeg[i].startMs), 1)
        << "cue " << i << ": " << ours[i].text;
  }
}

// The PES data fields of one PID of a capture, read with the library's PES
// header reader. A PES without a PTS is placed 40 ms after the one before,
// as FFmpeg places it.
std::vector<TtxField> CaptureFields(const std::string& path, uint16_t pid) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing " << path;
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<TtxField> fields;
  std::vector<int64_t> pts;
  Bytes current;
  bool open = false;
  uint16_t expected = 0;
  int64_t currentPts = -1;
  const auto close = [&] {
    if (!open) return;
    if (expected > 0 && current.size() > expected) current.resize(expected);
    fields.push_back({0, current});
    pts.push_back(currentPts);
    open = false;
  };
  for (size_t offset = 0; offset + 188 <= bytes.size(); offset += 188) {
    const uint8_t* packet = bytes.data() + offset;
    if (packet[0] != 0x47 || (((packet[1] & 0x1F) << 8) | packet[2]) != pid) continue;
    ts::PesHeaderInfo info{};
    if (ts::ReadPesHeader(packet, info) != kOk) continue;
    if (info.pesStart) {
      close();
      open = true;
      current.clear();
      expected = info.esLength;
      currentPts = info.hasPts ? info.pts : -1;
    }
    if (open && info.esOffset < 188)
      current.insert(current.end(), packet + info.esOffset, packet + 188);
  }
  close();
  int64_t firstPts = -1;
  for (int64_t value : pts) {
    if (value >= 0) {
      firstPts = value;
      break;
    }
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].timeMs =
        pts[i] >= 0 && firstPts >= 0 ? (pts[i] - firstPts) / 90 : static_cast<int64_t>(i) * 40;
  }
  return fields;
}

struct CaptureCase {
  const char* description;
  const char* file;
  uint16_t pid;
  int page;  // as FFmpeg names it
  size_t cues;
};

const CaptureCase kCaptureCases[] = {
    {"ShortCapturePage801", "teletext-short-p801.ts", 0x163, 801, 5},
    {"LiveRollUpPage801", "teletext-live-p801.ts", 0x163, 801, 558},
};

class Captures : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(Captures, SameTextAndStartsAsFfmpeg) {
  ASSERT_TRUE(HaveTeletextFfmpeg())
      << "ffmpeg with libzvbi is missing (scripts/install-deps.sh installs it)";
  const CaptureCase& c = GetParam();
  const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/" + c.file;
  const auto fields = CaptureFields(path, c.pid);
  ASSERT_FALSE(fields.empty());
  const int64_t endMs = fields.back().timeMs;
  const auto ours = OurCues(fields, c.page / 100, ((c.page / 10) % 10) << 4 | (c.page % 10), endMs);
  const auto ffmpeg = FfmpegCues(path, c.page);
  EXPECT_EQ(ours.size(), c.cues);
  ExpectSameCues(ours, ffmpeg);
  ExpectOrderedEnds(ours, endMs);
}

INSTANTIATE_TEST_SUITE_P(Teletext, Captures, ::testing::ValuesIn(kCaptureCases),
                         CaseName<CaptureCase>);

// ---- Generated streams ----

void WriteStream(const std::string& path, const std::vector<TtxField>& fields) {
  const Bytes stream = TeletextTransportStream(fields);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(stream.data()),
            static_cast<std::streamsize>(stream.size()));
}

TtxPage Sub(int64_t timeMs, std::vector<TtxRowSpec> rows) {
  TtxPage page;
  page.timeMs = timeMs;
  page.rows = std::move(rows);
  return page;
}

struct GeneratedCase {
  const char* description;
  std::vector<TtxPage> pages;
  std::vector<TtxDamage> damage;
  size_t cues;
};

std::vector<GeneratedCase> GeneratedCases() {
  std::vector<GeneratedCase> cases;
  TtxPage clear;
  clear.timeMs = 5000;
  cases.push_back({"TwoRowsThenClear",
                   {Sub(1000, {{20, BoxedRow("First subtitle")}, {22, BoxedRow("second row")}}),
                    Sub(3000, {{22, BoxedRow("Another one")}}), clear},
                   {},
                   2});
  cases.push_back({"ColoursAndBoxesInsideBoxes",
                   {Sub(1000, {{21, BoxedRow("yellow", kYellowCode)},
                               {23, Bytes{0x06, 0x0B, 0x0B, 'c', 'y', 'a', 'n', ' ', 0x0B, 0x0B,
                                          'm', 'o', 'r', 'e', 0x0A, 0x0A}}}),
                    Sub(2000, {{22, Bytes{0x0B, 0x0B, 'o', 'n', 'e', 0x0A, 0x0A, 0x0A, ' ', 0x0B,
                                          0x0B, 't', 'w', 'o', 0x0A}}})},
                   {},
                   2});
  cases.push_back(
      {"DoubleHeight",
       {Sub(1000,
            {{20, BoxedRow("Tall", 7, true)}, {21, BoxedRow("hidden")}, {22, BoxedRow("low")}})},
       {},
       1});
  TtxPage german = Sub(1000, {{22, BoxedRow("Gr\x7e\x7bte aus K\x7cln")}});
  german.bits.option = 1;
  TtxPage french = Sub(2000, {{22, BoxedRow("D#j@ l`-bas")}});
  french.bits.option = 4;
  TtxPage russian = Sub(3000, {{22, BoxedRow("Priwet")}});
  russian.bits.option = 4;
  russian.x28 = 0x24;
  cases.push_back({"NationalOptionsAndCyrillic", {german, french, russian}, {}, 3});
  TtxPage accents = Sub(1000, {{22, BoxedRow("Ca va a Noel")}});
  accents.x26 = {Triplet(40 + 22, 0x04, 0), Triplet(3, 0x1B, 'C'), Triplet(9, 0x11, 'a'),
                 Triplet(13, 0x18, 'e'), Triplet(63, 0x1F, 0)};
  cases.push_back({"DiacriticalMarksOfX26", {accents}, {}, 1});
  TtxPage repeated = Sub(1000, {{20, BoxedRow("sent twice")}});
  repeated.terminate = false;
  TtxPage again = Sub(1040, {{22, BoxedRow("with more")}});
  again.bits.erase = false;
  cases.push_back({"RepeatedHeaderRestartsThePage", {repeated, again}, {}, 1});
  TtxPage erasedAgain = again;
  erasedAgain.bits.erase = true;
  // The first transmission ends at the second header, which erases it as it
  // is shown: no cue of it (FFmpeg shows none either).
  cases.push_back({"RepeatedHeaderWithEraseEndsThePage", {repeated, erasedAgain}, {}, 1});
  TtxPage first = Sub(1000, {{22, BoxedRow("subpage one")}});
  first.subcode = 1;
  TtxPage second = Sub(2000, {{22, BoxedRow("subpage two")}});
  second.subcode = 2;
  cases.push_back({"Subpages", {first, second}, {}, 2});
  TtxPage serial = Sub(1000, {{22, BoxedRow("serial mode")}});
  serial.bits.serial = true;
  cases.push_back({"SerialMagazine", {serial}, {}, 1});
  cases.push_back({"SingleBitErrorsAreMended",
                   {Sub(1000, {{22, BoxedRow("mended")}})},
                   {{0, 0, 0, 0x04}, {0, 0, 5, 0x40}, {0, 1, 1, 0x01}},
                   1});
  return cases;
}

class Generated : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(Generated, SameTextAndStartsAsFfmpeg) {
  ASSERT_TRUE(HaveTeletextFfmpeg())
      << "ffmpeg with libzvbi is missing (scripts/install-deps.sh installs it)";
  const GeneratedCase& c = GetParam();
  // A time-filling page first puts the stream's start at time 0.
  TtxPage start;
  start.page = 0xFF;
  start.bits.subtitle = false;
  start.terminate = false;
  std::vector<TtxPage> pages = {start};
  pages.insert(pages.end(), c.pages.begin(), c.pages.end());
  std::vector<TtxDamage> damage = c.damage;
  for (TtxDamage& hit : damage) ++hit.pageIndex;
  auto fields = TeletextFields(pages, damage);
  const int64_t endMs = fields.back().timeMs + 2000;
  fields.push_back(
      {endMs, TeletextDataField({TeletextHeader(1, 0xFF, 0, TtxHeaderBits{.subtitle = false})})});
  TempPath ts(".ts");
  WriteStream(ts.path(), fields);
  const auto ours = OurCues(fields, 8, 0x88, endMs);
  EXPECT_EQ(ours.size(), c.cues);
  ExpectSameCues(ours, FfmpegCues(ts.path(), 888));
  ExpectOrderedEnds(ours, endMs);
}

// FFmpeg is wrong here: a page whose own header keeps coming, with no other
// header of its magazine between, never ends in libzvbi, so nothing is shown.
// A page ends at the next header of its magazine (EN 300 706, 7.2.1); we
// restart it at the second header, as libzvbi does, and end it at the third.
TEST(Generated, PageAloneInItsMagazineIsShownWhereFfmpegShowsNothing) {
  ASSERT_TRUE(HaveTeletextFfmpeg())
      << "ffmpeg with libzvbi is missing (scripts/install-deps.sh installs it)";
  std::vector<TtxPage> pages;
  for (int i = 0; i < 6; ++i) {
    TtxPage page = Sub(500 * i, {{22, BoxedRow(i < 3 ? "first" : "second")}});
    page.terminate = false;
    page.bits.erase = i == 0 || i == 3;
    pages.push_back(page);
  }
  auto fields = TeletextFields(pages);
  fields.push_back(
      {5000, TeletextDataField({TeletextHeader(1, 0xFF, 0, TtxHeaderBits{.subtitle = false})})});
  TempPath ts(".ts");
  WriteStream(ts.path(), fields);
  EXPECT_TRUE(FfmpegCues(ts.path(), 888).empty());
  const auto ours = OurCues(fields, 8, 0x88, 5000);
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0].text, "first");
  EXPECT_EQ(ours[0].startMs, 1000);  // the third header
  EXPECT_EQ(ours[0].endMs, 1500);    // erased by the fourth
  EXPECT_EQ(ours[1].text, "second");
  EXPECT_EQ(ours[1].startMs, 2500);
  EXPECT_EQ(ours[1].endMs, 5000);
}

INSTANTIATE_TEST_SUITE_P(Teletext, Generated, ::testing::ValuesIn(GeneratedCases()),
                         CaseName<GeneratedCase>);

}  // namespace
}  // namespace velmora::testing
