// MPEG-2 video sequence header, sequence extension, picture coding extension
// and DTG1 active format.
#include "es/mpeg2_video.h"

#include <gtest/gtest.h>

#include <vector>

#include "es_test_support.h"
#include "support/bit_writer.h"

namespace velmora::es {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::MakeState;
using testing::Prefix;
using testing::RowName;
using velmora::testing::BitWriter;

// The defaults describe 720x576 at 4:3 and 25 Hz, with 25000 units of 400 bit/s, or 10000 kbit/s.
// Keep the member order, because one row fills the first five by position.
struct SequenceFields {
  int width = 720;
  int height = 576;
  int aspect = 2;
  int frameRateCode = 3;
  int bitRateValue = 25000;
  bool loadIntra = false;
  bool loadNonIntra = false;
};

// Without matrices the header is exactly 96 bits, or 12 bytes, and the cut positions in
// StaysInsideStartAndEnd count on that. Each matrix adds 64 bytes.
Bytes SequenceHeader(const SequenceFields& f) {
  BitWriter w;
  w.Bits(0x000001B3, 32).Bits(f.width, 12).Bits(f.height, 12).Bits(f.aspect, 4);
  w.Bits(f.frameRateCode, 4).Bits(f.bitRateValue, 18).Bit(true).Bits(112, 10).Bit(false);
  w.Bit(f.loadIntra);
  if (f.loadIntra) {
    w.Bits(0x08, 8);
    for (int k = 0; k < 63; ++k) w.Bits(0x10, 8);  // no start code inside
  }
  // This flag comes after the intra matrix, so loading that matrix moves it by 512 bits.
  w.Bit(f.loadNonIntra);
  if (f.loadNonIntra) {
    for (int k = 0; k < 64; ++k) w.Bits(0x10, 8);
  }
  return w.Align().bytes();
}

// The default 0x48 splits into profile 4 and level 8, the values that the tests expect from a
// stream with an extension.
struct ExtensionFields {
  int profileAndLevel = 0x48;
  int horizontalExtension = 0;
  int verticalExtension = 0;
  int bitRateExtension = 0;
  bool marker = true;
  int frameRateN = 0;
  int frameRateD = 0;
};

// The fields add up to 80 bits, so the ten bytes come out whole without a call to Align.
Bytes SequenceExtension(const ExtensionFields& f) {
  BitWriter w;
  w.Bits(0x000001B5, 32).Bits(1, 4).Bits(f.profileAndLevel, 8).Bit(false).Bits(1, 2);
  w.Bits(f.horizontalExtension, 2).Bits(f.verticalExtension, 2).Bits(f.bitRateExtension, 12);
  // The marker bit follows the size and rate extensions. When it is clear, those three are
  // expected to be ignored while profile and level still count.
  w.Bit(f.marker).Bits(0, 8).Bit(false).Bits(f.frameRateN, 2).Bits(f.frameRateD, 5);
  return w.bytes();
}

// A group of pictures header. It puts a start code behind the sequence headers, which shows the
// parser where they end and whether an extension came.
const Bytes kGop = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};

// Picture header of an I picture followed by its picture coding extension.
Bytes Picture(bool topFieldFirst, bool progressiveFrame, int extensionId = 8) {
  BitWriter w;
  // The header takes 62 bits and is padded to 8 bytes, because the start code of the extension
  // must be byte-aligned.
  w.Bits(0x00000100, 32).Bits(0, 10).Bits(1, 3).Bits(0xFFFF, 16).Bit(false).Align();
  w.Bits(0x000001B5, 32).Bits(extensionId, 4).Bits(0xFFFF, 16).Bits(0, 2).Bits(3, 2);
  // The seven zero bits are the flags between top_field_first and progressive_frame. Both of those
  // are needed to tell scan types 1, 2 and 3 apart.
  w.Bit(topFieldFirst).Bits(0, 7).Bit(progressiveFrame).Bit(false).Align();
  return w.bytes();
}

const Bytes kSlice = {0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x56};

Result Analyse(const Bytes& bytes, EsStreamState& state) {
  std::vector<uint8_t> data(bytes);  // exact size, so over-reads show
  return AnalyseMpeg2Video(data.data(), 0, static_cast<int32_t>(data.size()), state);
}

TEST(Mpeg2Video, SequenceHeaderExtensionAndPicture) {
  auto state = MakeState();
  const Bytes es = Concat({SequenceHeader({}), SequenceExtension({}), kGop,
                           Picture(/*topFieldFirst=*/true, /*progressiveFrame=*/false), kSlice});
  // kOk needs a picture followed by an extension. Sequence headers alone fill in the video values
  // but give kFail.
  EXPECT_EQ(Analyse(es, *state), kOk);
  const VideoInfo& v = state->video;
  EXPECT_TRUE(state->analysed);
  EXPECT_TRUE(state->syncFound);
  EXPECT_EQ(v.width, 720);
  EXPECT_EQ(v.height, 576);
  EXPECT_EQ(v.aspectX, 4);
  EXPECT_EQ(v.aspectY, 3);
  // A field at 25 Hz lasts half of 40 ms, which is 20 ms or 200000 units of 100 ns.
  EXPECT_EQ(v.fieldDurationNum, 200000);
  EXPECT_EQ(v.fieldDurationDen, 1);
  EXPECT_EQ(v.bitRate, 10000);
  EXPECT_EQ(v.profile, 4);
  EXPECT_EQ(v.level, 8);
  EXPECT_EQ(v.scanType, 2);
}

struct SequenceCase {
  const char* description;
  Bytes es;
  int32_t width;
  int32_t height;
  int32_t aspectX;
  int32_t aspectY;
  int64_t durationNum;
  int64_t durationDen;
  int32_t bitRate;
  int32_t profile;
  int32_t level;
};

class SequenceHeaderTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceHeaderTest, FillsVideoInfo) {
  const SequenceCase& row = GetParam();
  auto state = MakeState();
  // No row holds a picture, so the result is kFail although the sequence data is complete. The
  // scan type stays at 0 for the same reason.
  EXPECT_EQ(Analyse(row.es, *state), kFail);
  const VideoInfo& v = state->video;
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(v.width, row.width);
  EXPECT_EQ(v.height, row.height);
  EXPECT_EQ(v.aspectX, row.aspectX);
  EXPECT_EQ(v.aspectY, row.aspectY);
  EXPECT_EQ(v.fieldDurationNum, row.durationNum);
  EXPECT_EQ(v.fieldDurationDen, row.durationDen);
  EXPECT_EQ(v.bitRate, row.bitRate);
  EXPECT_EQ(v.profile, row.profile);
  EXPECT_EQ(v.level, row.level);
  EXPECT_EQ(v.scanType, 0);
}

SequenceFields Rate(int code) {
  SequenceFields f;
  f.frameRateCode = code;
  return f;
}

SequenceFields Aspect(int code) {
  SequenceFields f;
  f.aspect = code;
  return f;
}

Bytes WithExtension(const SequenceFields& s, const ExtensionFields& e) {
  return Concat({SequenceHeader(s), SequenceExtension(e), kGop});
}

// The rate is multiplied by (n + 1) / (d + 1), so the duration is multiplied by the inverse. Code
// 3 with n = 2 and d = 1 turns 200000/1 into 400000/3. With n = 0 the rows expect d to be ignored.
ExtensionFields FrameRateExtension(int n, int d) {
  ExtensionFields e;
  e.frameRateN = n;
  e.frameRateD = d;
  return e;
}

// The extension bits go on top of the header's: 720 + (1 << 12) = 4816, 576 + (2 << 12) = 8768 and
// 25000 + (3 << 18) = 811432. At 400 bit/s each, that last one is 324572 kbit/s, rounded down.
ExtensionFields SizeExtension(bool marker) {
  ExtensionFields e;
  e.horizontalExtension = 1;
  e.verticalExtension = 2;
  e.bitRateExtension = 3;
  e.marker = marker;
  return e;
}

SequenceFields WithMatrices(bool intra, bool nonIntra) {
  SequenceFields f;
  f.loadIntra = intra;
  f.loadNonIntra = nonIntra;
  return f;
}

// Collects the handwritten rows and then adds 16 frame rate codes and 16 aspect codes, so the
// reserved values are covered as well.
std::vector<SequenceCase> SequenceRows() {
  std::vector<SequenceCase> rows = {
      {"NoExtensionIsMpeg1", Concat({SequenceHeader({}), kGop}), 720, 576, 4, 3, 200000, 1, 10000,
       0, 0},
      {"FrameRateExtension", WithExtension(Rate(4), FrameRateExtension(1, 0)), 720, 576, 4, 3,
       500500, 6, 10000, 4, 8},
      {"FrameRateExtensionD", WithExtension(Rate(3), FrameRateExtension(2, 1)), 720, 576, 4, 3,
       400000, 3, 10000, 4, 8},
      {"FrameRateExtensionNZeroIgnoresD", WithExtension(Rate(3), FrameRateExtension(0, 7)), 720,
       576, 4, 3, 200000, 1, 10000, 4, 8},
      // 12-bit sizes gain bits 12-13, the 18-bit rate bits 18-29: 4816 x 8768
      // at 811432 units of 400 bit/s.
      {"SizeAndRateExtensionsWithMarker", WithExtension({}, SizeExtension(true)), 4816, 8768, 4, 3,
       200000, 1, 324572, 4, 8},
      {"SizeExtensionsIgnoredWithoutMarker", WithExtension({}, SizeExtension(false)), 720, 576, 4,
       3, 200000, 1, 10000, 4, 8},
      {"IntraMatrixSearchedOver", WithExtension(WithMatrices(true, false), {}), 720, 576, 4, 3,
       200000, 1, 10000, 4, 8},
      {"BothMatricesSearchedOver", WithExtension(WithMatrices(true, true), {}), 720, 576, 4, 3,
       200000, 1, 10000, 4, 8},
      {"NonIntraMatrixSearchedOver", WithExtension(WithMatrices(false, true), {}), 720, 576, 4, 3,
       200000, 1, 10000, 4, 8},
      {"VariableBitRateValue", Concat({SequenceHeader({1920, 1080, 3, 4, 0x3FFFF}), kGop}), 1920,
       1080, 16, 9, 500500, 3, 104857, 0, 0},
  };
  // frame_rate_code (ISO/IEC 13818-2, table 6-4), reserved codes included;
  // a field lasts half a frame, in units of 100 ns. The forbidden code 0 is
  // read as 25 Hz.
  struct RateRow {
    const char* name;
    int64_t num;
    int64_t den;
  };
  // Indexed by frame_rate_code. Thirds keep the fractions exact: a field at 24000/1001 Hz lasts
  // 625625/3 units. Reserved codes give 0/1, a zero duration with a usable divisor.
  const RateRow rates[16] = {{"Rate0ForbiddenAs25", 200000, 1},
                             {"Rate1At23976", 625625, 3},
                             {"Rate2At24", 625000, 3},
                             {"Rate3At25", 200000, 1},
                             {"Rate4At2997", 500500, 3},
                             {"Rate5At30", 500000, 3},
                             {"Rate6At50", 100000, 1},
                             {"Rate7At5994", 250250, 3},
                             {"Rate8At60", 250000, 3},
                             {"Rate9", 0, 1},
                             {"Rate10", 0, 1},
                             {"Rate11", 0, 1},
                             {"Rate12", 0, 1},
                             {"Rate13", 0, 1},
                             {"Rate14", 0, 1},
                             {"Rate15", 0, 1}};
  for (int code = 0; code < 16; ++code) {
    // The row keeps just the pointer to the name. That is enough because the names are string
    // literals, which outlive this function.
    rows.push_back({rates[code].name, Concat({SequenceHeader(Rate(code)), kGop}), 720, 576, 4, 3,
                    rates[code].num, rates[code].den, 10000, 0, 0});
  }
  // aspect_ratio_information table, forbidden and reserved codes included.
  static const char* const aspectNames[16] = {
      "Aspect0Forbidden", "Aspect1",  "Aspect2",  "Aspect3", "Aspect4",  "Aspect5",
      "Aspect6",          "Aspect7",  "Aspect8",  "Aspect9", "Aspect10", "Aspect11",
      "Aspect12",         "Aspect13", "Aspect14", "Aspect15"};
  for (int code = 0; code < 16; ++code) {
    // Codes 0, 1 and 5 to 15 keep 1:1. Code 4 is 2.21:1, written as 221:100 to stay in integers.
    int32_t x = 1, y = 1;
    if (code == 2) x = 4, y = 3;
    if (code == 3) x = 16, y = 9;
    if (code == 4) x = 221, y = 100;
    rows.push_back({aspectNames[code], Concat({SequenceHeader(Aspect(code)), kGop}), 720, 576, x, y,
                    200000, 1, 10000, 0, 0});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, SequenceHeaderTest, ::testing::ValuesIn(SequenceRows()),
                         RowName<SequenceCase>);

// Holds the return value next to the scan type, since the two vary independently: kOk can come
// with scan type 0, and kFail with 3.
struct ScanCase {
  const char* description;
  Bytes es;
  Result verdict;
  int16_t scanType;
};

class ScanTypeTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTypeTest, TakesFirstPictureCodingExtension) {
  const ScanCase& row = GetParam();
  auto state = MakeState();
  EXPECT_EQ(Analyse(row.es, *state), row.verdict);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->video.scanType, row.scanType);
}

// Must stay below kGop. Constants at namespace scope are initialised in the order of their
// definition, and this one copies kGop's bytes.
const Bytes kHeaders = Concat({SequenceHeader({}), SequenceExtension({}), kGop});

// An extension right after a picture header ends the search with kOk, even if its id is 2 and it
// gives no scan type. A picture without one lets the search go on. A picture ahead of the sequence
// header still leaves its scan type, but the result is kFail. In the row cut at 13 bytes, the
// header, the start code and one byte remain. The missing flags read as zero, which gives neither
// progressive nor top field first, hence 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScanTypeTest,
    ::testing::ValuesIn(std::vector<ScanCase>{
        {"Progressive", Concat({kHeaders, Picture(true, true), kSlice}), kOk, 1},
        {"TopFieldFirst", Concat({kHeaders, Picture(true, false), kSlice}), kOk, 2},
        {"BottomFieldFirst", Concat({kHeaders, Picture(false, false), kSlice}), kOk, 3},
        {"FirstPictureWins",
         Concat({kHeaders, Picture(false, false), kSlice, Picture(true, true), kSlice}), kOk, 3},
        {"OtherExtensionStopsWithoutScan", Concat({kHeaders, Picture(true, true, 2), kSlice}), kOk,
         0},
        {"PictureWithoutExtensionContinues",
         Concat(
             {kHeaders, {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8}, kSlice, kSlice, kSlice}),
         kFail, 0},
        {"SavedPictureBeforeSequenceHeader",
         Concat({Picture(false, false), kSlice, Bytes(40, 0x11), kHeaders}), kFail, 3},
        {"PictureCutAfterExtensionStartCode", Concat({kHeaders, Prefix(Picture(true, true), 13)}),
         kOk, 3},
    }),
    RowName<ScanCase>);

// Bit 6 of the ninth byte says whether a format follows, and the format is the low four bits of
// the tenth. The upper four are set, so a parser that fails to mask them would not return 9.
Bytes Dtg1(bool flag, int format) {
  return {0x00,
          0x00,
          0x01,
          0xB2,
          'D',
          'T',
          'G',
          '1',
          static_cast<uint8_t>(flag ? 0x41 : 0x01),
          static_cast<uint8_t>(0xF0 | format)};
}

TEST(Mpeg2Video, Dtg1ActiveFormat) {
  auto state = MakeState();
  state->video.activeFormat = 0x0F;  // sentinel
  Analyse(Dtg1(/*flag=*/true, 9), *state);
  EXPECT_EQ(state->video.activeFormat, 9);
  EXPECT_FALSE(state->analysed);
  // With the flag clear the nibble still holds 9, but the expected format is 0, so the flag
  // decides and the old value is replaced.
  Analyse(Dtg1(/*flag=*/false, 9), *state);
  EXPECT_EQ(state->video.activeFormat, 0);
  // Cut after the identifier: the missing bytes read as zero.
  Analyse(Prefix(Dtg1(true, 9), 8), *state);
  EXPECT_EQ(state->video.activeFormat, 0);
  // Other user data leaves it alone.
  state->video.activeFormat = 5;
  // The bytes after the identifier match the DTG1 form, so the identifier alone must keep this
  // data from being used.
  Analyse({0x00, 0x00, 0x01, 0xB2, 'G', 'A', '9', '4', 0x41, 0xF9}, *state);
  EXPECT_EQ(state->video.activeFormat, 5);
}

TEST(Mpeg2Video, StaysInsideStartAndEnd) {
  // The stray first byte makes the start offset 1, so positions must be counted from start and not
  // from the beginning of the buffer.
  const Bytes es = Concat({{0xAA}, SequenceHeader({}), SequenceExtension({}), kGop});
  auto state = MakeState();
  // Only the start code and two size bytes lie inside [1, 7): the header is
  // cut, seen but not taken, and the whole data analyses it later.
  EXPECT_EQ(AnalyseMpeg2Video(es.data(), 1, 7, *state), kFail);
  EXPECT_FALSE(state->analysed);
  EXPECT_TRUE(state->syncFound);
  EXPECT_EQ(state->video.width, 0);
  // Cut inside bit_rate_value, before the extension, inside the extension:
  // all left for later.
  for (const int32_t end : {1 + 9, 1 + 14, 1 + 12 + 6}) {
    // With end 15 the 12-byte header is whole, but the two bytes behind it do not show whether an
    // extension follows. Taking the header then would fix profile 0 for good, because an analysed
    // stream keeps its values.
    EXPECT_EQ(AnalyseMpeg2Video(es.data(), 1, end, *state), kFail);
    EXPECT_FALSE(state->analysed) << end;
  }
  // Uses the same state again, which shows that the cut attempts left nothing behind that blocks a
  // full analysis.
  AnalyseMpeg2Video(es.data(), 1, static_cast<int32_t>(es.size()), *state);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->video.width, 720);
  EXPECT_EQ(state->video.profile, 4);
}

TEST(Mpeg2Video, AnalysedStreamKeepsItsValues) {
  auto state = MakeState();
  Analyse(Concat({SequenceHeader({}), kGop}), *state);
  SequenceFields other;
  other.width = 1920;
  // The stream is already analysed, so the second header with width 1920 must not replace the
  // first.
  Analyse(Concat({SequenceHeader(other), kGop}), *state);
  EXPECT_EQ(state->video.width, 720);
}

TEST(Mpeg2Video, NoStartCodeDoesNothing) {
  auto state = MakeState();
  // A long run of zeros is the beginning of a start code that never gets its 0x01. syncFound stays
  // false here, whereas a header that was cut short sets it.
  EXPECT_EQ(Analyse(Bytes(200, 0x00), *state), kFail);
  EXPECT_EQ(Analyse({}, *state), kFail);
  EXPECT_FALSE(state->analysed);
  EXPECT_FALSE(state->syncFound);
}

}  // namespace
}  // namespace velmora::es
