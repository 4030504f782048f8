// E-AC-3 and DTS core frame headers: sample rate, full-bandwidth channels and
// bit rate, found wherever the frame starts in the data.
#include <gtest/gtest.h>

#include <vector>

#include "es/dts.h"
#include "es/eac3.h"
#include "es_test_support.h"

namespace velmora::es {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::MakeState;
using testing::RowName;

struct HeaderCase {
  const char* description;
  Bytes data;  // exactly this long, so over-reads show
  bool analysed;
  bool syncFound;
  int16_t channels;
  int32_t sampleRate;
  int32_t bitRate;
};

void Expect(const HeaderCase& row, const EsStreamState& state) {
  EXPECT_EQ(state.analysed, row.analysed);
  EXPECT_EQ(state.syncFound, row.syncFound);
  if (!row.analysed) return;
  EXPECT_EQ(state.audio.channels, row.channels);
  EXPECT_EQ(state.audio.sampleRate, row.sampleRate);
  EXPECT_EQ(state.audio.bitRate, row.bitRate);
  EXPECT_EQ(state.audio.layer, 0);
  EXPECT_EQ(state.audio.version, 0);
}

// syncword | strmtyp 2, substreamid 3, frmsiz 11 | fscod 2, numblkscod 2,
// acmod 3, lfeon 1 | bsid 5, dialnorm ...
// 1536-byte frames of six blocks at 48 kHz: 384 kbit/s.
const Bytes kEac351 = {0x0B, 0x77, 0x02, 0xFF, 0x3F, 0x80};
const Bytes kEac3Dependent = {0x0B, 0x77, 0x42, 0xFF, 0x3F, 0x80};

class Eac3Test : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Eac3Test, ReadsIndependentSubstreamHeader) {
  const HeaderCase& row = GetParam();
  auto state = MakeState();
  std::vector<uint8_t> data(row.data);
  AnalyseEac3(data.data(), 0, static_cast<int32_t>(data.size()), *state);
  Expect(row, *state);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Eac3Test,
    ::testing::ValuesIn(std::vector<HeaderCase>{
        // 5.1: five full-bandwidth channels, the LFE not counted.
        {"FivePointOneAt48k", kEac351, true, true, 5, 48000, 384},
        // fscod 3, fscod2 1: 22.05 kHz, always six blocks.
        {"ReducedRate", {0x0B, 0x77, 0x02, 0xFF, 0xD4, 0x80}, true, true, 2, 22050, 176},
        // numblkscod 0: one block of 256 samples per 64-byte frame: 96 kbit/s.
        {"OneBlockFrames", {0x0B, 0x77, 0x00, 0x1F, 0x02, 0x80}, true, true, 1, 48000, 96},
        {"BehindLeadingBytes", Concat({{0x00, 0x0B, 0x12}, kEac351}), true, true, 5, 48000, 384},
        {"DependentSubstreamIsPassedOver", Concat({kEac3Dependent, kEac351}), true, true, 5, 48000,
         384},
        // bsid 8 is AC-3 syntax.
        {"Ac3IsNotEac3", {0x0B, 0x77, 0, 0, 0x1C, 0x40}, false, true, 0, 0, 0},
        {"ReservedReducedRate", {0x0B, 0x77, 0x02, 0xFF, 0xF4, 0x80}, false, true, 0, 0, 0},
        {"CutAfterSync", {0x0B, 0x77, 0x02, 0xFF, 0x3F}, false, true, 0, 0, 0},
        {"NoSync", Bytes(16, 0x0B), false, false, 0, 0, 0},
    }),
    RowName<HeaderCase>);

// SYNC | FTYPE 1, SHORT 5, CPF 1, NBLKS 7, FSIZE 14, AMODE 6, SFREQ 4, RATE 5
// 48 kHz, AMODE 9 (C, L, R, SL, SR), RATE 22 (1411.2 kbit/s).
const Bytes kDts51 = {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x3F, 0xF2, 0x76, 0xC0, 0x00};

class DtsTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DtsTest, ReadsCoreHeader) {
  const HeaderCase& row = GetParam();
  auto state = MakeState();
  std::vector<uint8_t> data(row.data);
  AnalyseDts(data.data(), 0, static_cast<int32_t>(data.size()), *state);
  Expect(row, *state);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DtsTest,
    ::testing::ValuesIn(std::vector<HeaderCase>{
        {"FiveChannelsAt48k", kDts51, true, true, 5, 48000, 1411},
        // AMODE 2 (L, R), SFREQ 8 (44.1 kHz), RATE 11 (448 kbit/s).
        {"StereoAt44k",
         {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x3F, 0xF0, 0xA1, 0x60, 0x00},
         true,
         true,
         2,
         44100,
         448},
        {"BehindLeadingBytes", Concat({{0x7F, 0xFE}, kDts51}), true, true, 5, 48000, 1411},
        // NBLKS 3 is invalid: a false sync.
        {"InvalidBlockCount",
         {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x0C, 0x3F, 0xF0, 0xA1, 0x60, 0x00},
         false,
         true,
         0,
         0,
         0},
        {"CutInsideHeader", Bytes(kDts51.begin(), kDts51.end() - 1), false, true, 0, 0, 0},
        {"NoSync", Bytes(16, 0x7F), false, false, 0, 0, 0},
    }),
    RowName<HeaderCase>);

}  // namespace
}  // namespace velmora::es
