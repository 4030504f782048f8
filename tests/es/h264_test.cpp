// H.264: NAL scanning, sequence parameter set, pic_timing and AFD SEI.
#include <gtest/gtest.h>

#include <vector>

#include "es/h264_sei.h"
#include "es/h264_sps.h"
#include "es/nal_scanner.h"
#include "es_test_support.h"
#include "support/bit_writer.h"

namespace velmora::es {
namespace {

using testing::AnnexB;
using testing::Bytes;
using testing::Concat;
using testing::MakeState;
using testing::Prefix;
using testing::RowName;
using velmora::testing::BitWriter;

constexpr uint16_t kH264 = 0x1B;

struct Sps {
  int profile = 100;
  int level = 40;
  int chromaFormat = 1;
  bool separateColourPlane = false;
  bool scalingMatrix = false;
  int pocType = 0;
  int widthMbs = 120;
  int heightMapUnits = 68;
  bool frameMbsOnly = true;
  bool cropping = false;
  int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  bool vui = false;
  int aspectIdc = -1;  // -1: aspect_ratio_info_present_flag 0
  int sarWidth = 0, sarHeight = 0;
  bool timing = false;
  uint32_t numUnitsInTick = 0, timeScale = 0;
  bool nalHrd = false, vclHrd = false;
  int cpbDelayLength = 24, dpbDelayLength = 24;
  bool picStruct = false;
};

void WriteHrd(BitWriter& w, const Sps& s) {
  w.Ue(0).Bits(4, 4).Bits(3, 4);     // cpb_cnt_minus1, bit_rate_scale, cpb_size_scale
  w.Ue(12345).Ue(54321).Bit(false);  // bit_rate_value_minus1, cpb_size_value_minus1, cbr_flag
  w.Bits(23, 5).Bits(s.cpbDelayLength - 1, 5).Bits(s.dpbDelayLength - 1, 5).Bits(24, 5);
}

Bytes SpsUnit(const Sps& s) {
  BitWriter w;
  w.Byte(0x67).Bits(s.profile, 8).Byte(0).Bits(s.level, 8).Ue(0);
  const bool high = s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 244;
  if (high) {
    w.Ue(s.chromaFormat);
    if (s.chromaFormat == 3) w.Bit(s.separateColourPlane);
    w.Ue(0).Ue(0).Bit(false).Bit(s.scalingMatrix);
    if (s.scalingMatrix) {
      const int lists = s.chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        const bool present = i == 0 || i == 6;
        w.Bit(present);
        if (i == 0) {
          for (int j = 0; j < 16; ++j) w.Se(j % 2 == 0 ? 3 : -3);
        } else if (i == 6) {
          w.Se(5).Se(-13);  // next scale 0 ends the list after two deltas
        }
      }
    }
  }
  w.Ue(0).Ue(s.pocType);
  if (s.pocType == 0) w.Ue(2);
  if (s.pocType == 1) w.Bit(false).Se(-1).Se(2).Ue(3).Se(1).Se(-1).Se(4);
  w.Ue(4).Bit(false).Ue(s.widthMbs - 1).Ue(s.heightMapUnits - 1).Bit(s.frameMbsOnly);
  if (!s.frameMbsOnly) w.Bit(true);
  w.Bit(true).Bit(s.cropping);
  if (s.cropping) w.Ue(s.cropLeft).Ue(s.cropRight).Ue(s.cropTop).Ue(s.cropBottom);
  w.Bit(s.vui);
  if (s.vui) {
    w.Bit(s.aspectIdc >= 0);
    if (s.aspectIdc >= 0) {
      w.Bits(s.aspectIdc, 8);
      if (s.aspectIdc == 255) w.Bits(s.sarWidth, 16).Bits(s.sarHeight, 16);
    }
    w.Bit(true).Bit(false);                                          // overscan
    w.Bit(true).Bits(5, 3).Bit(false).Bit(true).Bits(0x010101, 24);  // video signal type
    w.Bit(true).Ue(1).Ue(1);                                         // chroma location
    w.Bit(s.timing);
    if (s.timing) w.Bits(s.numUnitsInTick, 32).Bits(s.timeScale, 32).Bit(true);
    w.Bit(s.nalHrd);
    if (s.nalHrd) WriteHrd(w, s);
    w.Bit(s.vclHrd);
    if (s.vclHrd) WriteHrd(w, s);
    if (s.nalHrd || s.vclHrd) w.Bit(false);
    w.Bit(s.picStruct).Bit(true).Bit(true).Ue(2).Ue(1).Ue(16).Ue(16).Ue(4).Ue(4);
  }
  w.Bit(true).Align();  // rbsp_stop_one_bit
  return w.bytes();
}

struct SpsCase {
  const char* description;
  Sps sps;
  int32_t width;
  int32_t height;
  int32_t aspectX;
  int32_t aspectY;
  int64_t durationNum;
  int64_t durationDen;
};

class H264SpsTest : public ::testing::TestWithParam<SpsCase> {};

TEST_P(H264SpsTest, FillsVideoInfo) {
  const SpsCase& row = GetParam();
  auto state = MakeState();
  const Bytes unit = SpsUnit(row.sps);
  ParseH264Sps(unit.data(), static_cast<int32_t>(unit.size()), *state);
  const VideoInfo& v = state->video;
  EXPECT_TRUE(state->analysed);
  EXPECT_TRUE(state->syncFound);
  EXPECT_TRUE(state->scratch.spsParsed);
  EXPECT_EQ(v.width, row.width);
  EXPECT_EQ(v.height, row.height);
  EXPECT_EQ(v.aspectX, row.aspectX);
  EXPECT_EQ(v.aspectY, row.aspectY);
  EXPECT_EQ(v.fieldDurationNum, row.durationNum);
  EXPECT_EQ(v.fieldDurationDen, row.durationDen);
  EXPECT_EQ(v.profile, row.sps.profile);
  EXPECT_EQ(v.level, row.sps.level);
  EXPECT_EQ(v.bitRate, 0);
  EXPECT_EQ(v.scanType, 0);
}

Sps Cropped(int chroma, bool frameMbsOnly, int right, int bottom) {
  Sps s;
  s.chromaFormat = chroma;
  s.frameMbsOnly = frameMbsOnly;
  s.heightMapUnits = frameMbsOnly ? 68 : 34;
  s.cropping = true;
  s.cropRight = right;
  s.cropBottom = bottom;
  return s;
}

Sps Aspect(int idc, int w = 0, int h = 0) {
  Sps s;
  s.vui = true;
  s.aspectIdc = idc;
  s.sarWidth = w;
  s.sarHeight = h;
  return s;
}

Sps Timing(uint32_t num, uint32_t scale) {
  Sps s;
  s.vui = true;
  s.timing = true;
  s.numUnitsInTick = num;
  s.timeScale = scale;
  return s;
}

std::vector<SpsCase> SpsRows() {
  Sps interlaced;
  interlaced.frameMbsOnly = false;
  interlaced.heightMapUnits = 34;
  Sps baseline;
  baseline.profile = 66;
  baseline.level = 30;
  baseline.widthMbs = 40;
  baseline.heightMapUnits = 30;
  Sps separate = Cropped(3, true, 4, 4);
  separate.separateColourPlane = true;
  Sps scaling;
  scaling.scalingMatrix = true;
  Sps scaling444 = Cropped(3, true, 4, 4);
  scaling444.scalingMatrix = true;
  Sps poc1;
  poc1.pocType = 1;
  Sps poc2;
  poc2.pocType = 2;
  Sps everything = Aspect(14);
  everything.timing = true;
  everything.numUnitsInTick = 1;
  everything.timeScale = 50;
  everything.nalHrd = everything.vclHrd = true;
  everything.picStruct = false;
  std::vector<SpsCase> rows = {
      {"Crop1080From1088", Cropped(1, true, 0, 4), 1920, 1080, 1, 1, 0, 0},
      {"Interlaced1088", interlaced, 1920, 1088, 1, 1, 0, 0},
      {"Chroma420FieldCrop", Cropped(1, false, 2, 2), 1916, 1080, 1, 1, 0, 0},
      {"Chroma422Crop", Cropped(2, false, 4, 4), 1912, 1080, 1, 1, 0, 0},
      {"Chroma422FrameCrop", Cropped(2, true, 4, 4), 1912, 1084, 1, 1, 0, 0},
      {"Chroma444Crop", Cropped(3, true, 4, 4), 1916, 1084, 1, 1, 0, 0},
      {"SeparateColourPlanesCrop", separate, 1916, 1084, 1, 1, 0, 0},
      {"BaselineHasNoChromaSyntax", baseline, 640, 480, 1, 1, 0, 0},
      {"ScalingMatrixSkipped", scaling, 1920, 1088, 1, 1, 0, 0},
      {"ScalingMatrix444Skipped", scaling444, 1916, 1084, 1, 1, 0, 0},
      {"PicOrderCntType1", poc1, 1920, 1088, 1, 1, 0, 0},
      {"PicOrderCntType2", poc2, 1920, 1088, 1, 1, 0, 0},
      {"Timing1001Over60000", Timing(1001, 60000), 1920, 1088, 1, 1, 10010000000, 60000},
      {"TimingZeroScaleIgnored", Timing(1001, 0), 1920, 1088, 1, 1, 0, 0},
      {"TimingZeroTickIgnored", Timing(0, 50), 1920, 1088, 1, 1, 0, 0},
      {"TimingLargestTick", Timing(0xFFFFFFFF, 1), 1920, 1088, 1, 1, 0xFFFFFFFFll * 10000000, 1},
      {"HrdBothAndAspect", everything, 1920, 1088, 4, 3, 10000000, 50},
      {"AspectExtendedSar", Aspect(255, 4, 3), 1920, 1088, 4, 3, 0, 0},
      {"AspectUnspecified0", Aspect(0), 1920, 1088, 1, 1, 0, 0},
      {"AspectReserved17", Aspect(17), 1920, 1088, 1, 1, 0, 0},
      {"AspectReserved254", Aspect(254), 1920, 1088, 1, 1, 0, 0},
  };
  const int32_t x[16] = {1, 12, 10, 16, 40, 24, 20, 32, 80, 18, 15, 64, 160, 4, 3, 2};
  const int32_t y[16] = {1, 11, 11, 11, 33, 11, 11, 11, 33, 11, 11, 33, 99, 3, 2, 1};
  static const char* const names[16] = {"AspectIdc1",  "AspectIdc2",  "AspectIdc3",  "AspectIdc4",
                                        "AspectIdc5",  "AspectIdc6",  "AspectIdc7",  "AspectIdc8",
                                        "AspectIdc9",  "AspectIdc10", "AspectIdc11", "AspectIdc12",
                                        "AspectIdc13", "AspectIdc14", "AspectIdc15", "AspectIdc16"};
  for (int idc = 1; idc <= 16; ++idc) {
    rows.push_back({names[idc - 1], Aspect(idc), 1920, 1088, x[idc - 1], y[idc - 1], 0, 0});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, H264SpsTest, ::testing::ValuesIn(SpsRows()), RowName<SpsCase>);

TEST(H264Sps, CutUnitReadsZerosInsideItsBuffer) {
  Sps s = Timing(1001, 60000);
  const Bytes whole = SpsUnit(s);
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    auto state = MakeState();
    std::vector<uint8_t> part = Prefix(whole, cut);  // exact size
    ParseH264Sps(part.data(), static_cast<int32_t>(part.size()), *state);
    EXPECT_TRUE(state->scratch.spsParsed) << cut;
  }
}

// --- SEI and the scanner ---------------------------------------------------

// pic_timing payload for the given SPS facts.
Bytes PicTimingPayload(const Sps& s, int picStruct, uint32_t cpbDelay = 2, uint32_t dpbDelay = 4) {
  BitWriter w;
  if (s.nalHrd || s.vclHrd) w.Bits(cpbDelay, s.cpbDelayLength).Bits(dpbDelay, s.dpbDelayLength);
  if (s.picStruct) {
    w.Bits(picStruct, 4);
    w.Bits(0, 3);  // clock_timestamp_flag for up to three timestamps
  }
  return w.Align().bytes();
}

Bytes SeiUnit(int payloadType, const Bytes& payload) {
  Bytes unit = {0x06};
  for (int t = payloadType; t >= 255; t -= 255) unit.push_back(0xFF);
  unit.push_back(static_cast<uint8_t>(payloadType % 255));
  unit.push_back(static_cast<uint8_t>(payload.size()));
  unit.insert(unit.end(), payload.begin(), payload.end());
  unit.push_back(0x80);
  return unit;
}

Bytes PicTimingSei(const Sps& s, int picStruct, uint32_t cpbDelay = 2, uint32_t dpbDelay = 4) {
  return SeiUnit(1, PicTimingPayload(s, picStruct, cpbDelay, dpbDelay));
}

// A coded slice that keeps the collected buffer above one packet's payload.
const Bytes kSlice = Concat({{0x65, 0x88, 0x84}, Bytes(200, 0x5A)});

Result Scan(const Bytes& es, EsStreamState& state) {
  std::vector<uint8_t> data(es);
  return ScanNalUnits(data.data(), 0, static_cast<int32_t>(data.size()), kH264, state);
}

Sps WithPicStruct(bool hrd = false) {
  Sps s;
  s.vui = true;
  s.picStruct = true;
  s.nalHrd = hrd;
  return s;
}

TEST(H264Scan, SpsWithoutPicStructEndsAnalysis) {
  auto state = MakeState();
  EXPECT_EQ(Scan(AnnexB({SpsUnit(Cropped(1, true, 0, 4)), kSlice}), *state), kOk);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->video.width, 1920);
  EXPECT_EQ(state->video.height, 1080);
}

TEST(H264Scan, SpsFirstThenScanTypeFromSecondPicTiming) {
  auto state = MakeState();
  const Sps s = WithPicStruct();
  EXPECT_EQ(Scan(AnnexB({SpsUnit(s), kSlice}), *state), kFail);
  EXPECT_FALSE(state->analysed);
  EXPECT_TRUE(state->syncFound);
  EXPECT_EQ(Scan(AnnexB({PicTimingSei(s, 3), kSlice}), *state), kFail);
  EXPECT_FALSE(state->analysed);  // the first pic_timing is only saved
  EXPECT_EQ(Scan(AnnexB({PicTimingSei(s, 4), kSlice}), *state), kOk);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->video.scanType, 4);
  EXPECT_EQ(Scan(AnnexB({PicTimingSei(s, 1), kSlice}), *state), kOk);
  EXPECT_EQ(state->video.scanType, 4);
}

TEST(H264Scan, SavedPicTimingIsParsedWithTheSps) {
  auto state = MakeState();
  const Sps s = WithPicStruct();
  EXPECT_EQ(Scan(AnnexB({PicTimingSei(s, 3), SpsUnit(s), kSlice}), *state), kOk);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->video.scanType, 3);
}

struct HrdCase {
  const char* description;
  int cpbLength;
  int dpbLength;
  uint32_t cpbDelay;
  uint32_t dpbDelay;
};

class PicTimingHrdTest : public ::testing::TestWithParam<HrdCase> {};

// The delays are fixed-length fields (D.1.3); reading them as ue(v) lands
// pic_struct on the wrong bits for all of these rows.
TEST_P(PicTimingHrdTest, SkipsDelaysByTheirCodedLengths) {
  const HrdCase& row = GetParam();
  Sps s = WithPicStruct(/*hrd=*/true);
  s.cpbDelayLength = row.cpbLength;
  s.dpbDelayLength = row.dpbLength;
  auto state = MakeState();
  Scan(AnnexB({PicTimingSei(s, 5, row.cpbDelay, row.dpbDelay), SpsUnit(s), kSlice}), *state);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->video.scanType, 5);
}

INSTANTIATE_TEST_SUITE_P(Rows, PicTimingHrdTest,
                         ::testing::ValuesIn(std::vector<HrdCase>{
                             {"Lengths24", 24, 24, 2, 4},
                             {"ZeroDelaysNeedEscaping", 24, 24, 0, 0},
                             {"Lengths1", 1, 1, 1, 0},
                             {"Lengths32", 32, 32, 0xFFFFFFFF, 1},
                             {"Mixed", 10, 17, 1000, 3},
                         }),
                         RowName<HrdCase>);

TEST(H264Scan, VclHrdAloneAlsoSkipsDelays) {
  Sps s = WithPicStruct();
  s.vclHrd = true;
  s.cpbDelayLength = 8;
  s.dpbDelayLength = 6;
  auto state = MakeState();
  Scan(AnnexB({SpsUnit(s), kSlice}), *state);
  Scan(AnnexB({PicTimingSei(s, 2), kSlice}), *state);
  Scan(AnnexB({PicTimingSei(s, 6), kSlice}), *state);
  EXPECT_EQ(state->video.scanType, 6);
}

Bytes AfdSei(bool extendedCountry, bool flag, int format) {
  Bytes payload = {0xB5};
  if (extendedCountry) payload = {0xFF, 0x01};
  const Bytes rest = {0x00,
                      0x31,
                      'D',
                      'T',
                      'G',
                      '1',
                      static_cast<uint8_t>(flag ? 0x41 : 0x01),
                      static_cast<uint8_t>(0xF0 | format)};
  payload.insert(payload.end(), rest.begin(), rest.end());
  return SeiUnit(4, payload);
}

TEST(H264Scan, ActiveFormatFromRegisteredUserData) {
  auto state = MakeState();
  Scan(AnnexB({AfdSei(false, true, 10), kSlice}), *state);
  EXPECT_EQ(state->video.activeFormat, 10);
  Scan(AnnexB({AfdSei(true, true, 13), kSlice}), *state);
  EXPECT_EQ(state->video.activeFormat, 13);
  Scan(AnnexB({AfdSei(false, false, 13), kSlice}), *state);
  EXPECT_EQ(state->video.activeFormat, 0);
  // Written even after the stream is analysed.
  Scan(AnnexB({SpsUnit(Sps{}), AfdSei(false, true, 8), kSlice}), *state);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->video.activeFormat, 8);
}

TEST(H264Scan, SeveralMessagesInOneSeiUnit) {
  const Sps s = WithPicStruct();
  Bytes unit = SeiUnit(5, Bytes(300, 0x11));  // user_data_unregistered, 2-byte size
  unit.pop_back();
  unit[2] = 0xFF;
  unit.insert(unit.begin() + 3, static_cast<uint8_t>(300 - 255));
  const Bytes timing = PicTimingSei(s, 3);
  unit.insert(unit.end(), timing.begin() + 1, timing.end());
  auto state = MakeState();
  Scan(AnnexB({unit, SpsUnit(s), kSlice}), *state);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->video.scanType, 3);
}

TEST(H264Scan, LastUnitOfSinglePacketIsNotParsed) {
  const Sps s = WithPicStruct();
  const Bytes packet = AnnexB({SpsUnit(s), PicTimingSei(s, 3)});
  ASSERT_LE(packet.size(), 184u);
  auto state = MakeState();
  EXPECT_EQ(Scan(packet, *state), kFail);
  EXPECT_FALSE(state->scratch.picTimingSaved);  // the SEI unit was not examined
  EXPECT_TRUE(state->scratch.spsParsed);
  // The same units inside a collected PES packet are parsed to its end.
  auto collected = MakeState();
  Scan(Concat({packet, Bytes(200, 0x00)}), *collected);  // trailing zeros stay in the unit
  EXPECT_TRUE(collected->scratch.picTimingSaved);
}

TEST(H264Scan, ThreeByteStartCodesAndLeadingBytes) {
  const Bytes sps = SpsUnit(Cropped(1, true, 0, 4));
  const Bytes es =
      Concat({{0x12, 0x34, 0x00, 0x00, 0x01}, testing::Escape(sps), {0x00, 0x00, 0x01}, kSlice});
  auto state = MakeState();
  EXPECT_EQ(Scan(es, *state), kOk);
  EXPECT_EQ(state->video.height, 1080);
}

TEST(H264Scan, EmulationPreventionBytesAreRemoved) {
  // cpb_removal_delay 0 puts 00 00 into the payload; Escape() adds 03 after it.
  Sps s = WithPicStruct(/*hrd=*/true);
  const Bytes sei = PicTimingSei(s, 3, 0, 0);
  ASSERT_NE(testing::Escape(sei).size(), sei.size());
  auto state = MakeState();
  Scan(AnnexB({sei, SpsUnit(s), kSlice}), *state);
  EXPECT_EQ(state->video.scanType, 3);
}

TEST(H264Scan, NoStartCodeOrTooShort) {
  auto state = MakeState();
  EXPECT_EQ(Scan(Bytes(300, 0x01), *state), kFail);
  EXPECT_EQ(Scan({0x00, 0x00, 0x01, 0x67}, *state), kFail);
  EXPECT_EQ(Scan({}, *state), kFail);
  EXPECT_FALSE(state->syncFound);
}

TEST(H264Scan, LongUnitIsCutToBufferCapacity) {
  Bytes sps = SpsUnit(Cropped(1, true, 0, 4));
  sps.resize(700, 0x5A);  // trailing bytes beyond the 506 kept
  auto state = MakeState();
  EXPECT_EQ(Scan(AnnexB({sps, kSlice}), *state), kOk);
  EXPECT_EQ(state->video.width, 1920);
}

TEST(H264Sei, PicTimingWithoutSpsDoesNothing) {
  auto state = MakeState();
  const Bytes payload = {0x30};
  ParsePicTiming(payload.data(), 1, *state);
  EXPECT_FALSE(state->analysed);
  EXPECT_EQ(state->video.scanType, 0);
}

TEST(H264Sei, MessageSizeRunningPastUnitIsBounded) {
  auto state = MakeState();
  const Bytes unit = {0x06, 0x01, 0xFF, 0xFF, 0x10};  // payloadSize 255 + 255 + 16
  EXPECT_EQ(ParseSeiMessage(unit.data(), static_cast<int32_t>(unit.size()), 1, *state), 4 + 526);
  EXPECT_TRUE(state->scratch.picTimingSaved);
  EXPECT_EQ(state->scratch.savedPicTimingSize, 0);
}

}  // namespace
}  // namespace velmora::es
