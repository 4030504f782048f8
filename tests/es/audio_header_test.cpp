// MPEG audio and AC-3 frame headers.
#include <gtest/gtest.h>

#include <vector>

#include "es/ac3.h"
#include "es/mpeg_audio.h"
#include "es_test_support.h"

namespace velmora::es {
namespace {

using testing::Bytes;
using testing::MakeState;
using testing::RowName;

struct AudioCase {
  const char* description;
  Bytes data;  // the data is exactly this long, so over-reads show
  bool analysed;
  bool syncFound;
  int16_t channels;
  int16_t layer;
  int16_t version;
  int32_t sampleRate;
  int32_t bitRate;
};

void ExpectAudio(const AudioCase& row, const EsStreamState& state) {
  EXPECT_EQ(state.analysed, row.analysed);
  EXPECT_EQ(state.syncFound, row.syncFound);
  if (!row.analysed) return;
  EXPECT_EQ(state.audio.channels, row.channels);
  EXPECT_EQ(state.audio.layer, row.layer);
  EXPECT_EQ(state.audio.version, row.version);
  EXPECT_EQ(state.audio.sampleRate, row.sampleRate);
  EXPECT_EQ(state.audio.bitRate, row.bitRate);
}

class MpegAudioTest : public ::testing::TestWithParam<AudioCase> {};

TEST_P(MpegAudioTest, ReadsFirstHeader) {
  const AudioCase& row = GetParam();
  auto state = MakeState();
  // Copy into an exact-size heap block.
  std::vector<uint8_t> data(row.data);
  AnalyseMpegAudio(data.data(), 0, static_cast<int32_t>(data.size()), *state);
  ExpectAudio(row, *state);
}

// Byte 1: 111 version_ID(2) layer(2) protection; byte 2: bitrate_index(4)
// sampling_frequency(2) padding private; byte 3: mode(2) ...
INSTANTIATE_TEST_SUITE_P(
    Rows, MpegAudioTest,
    ::testing::ValuesIn(std::vector<AudioCase>{
        {"Mpeg1Layer2Index9At44k", {0xFF, 0xFD, 0x90, 0x44}, true, true, 2, 2, 3, 44100, 160},
        {"Mpeg1Layer1Index12", {0xFF, 0xFF, 0xC4, 0x00}, true, true, 2, 1, 3, 48000, 384},
        {"Mpeg1Layer3Index14At32k", {0xFF, 0xFB, 0xE8, 0xC0}, true, true, 1, 3, 3, 32000, 320},
        {"Mpeg2Layer1Index9", {0xFF, 0xF7, 0x94, 0x00}, true, true, 2, 1, 2, 24000, 144},
        {"Mpeg2Layer3Index14At16k", {0xFF, 0xF3, 0xE8, 0x80}, true, true, 2, 3, 2, 16000, 160},
        {"Mpeg25Layer3Index1At11k", {0xFF, 0xE3, 0x10, 0xC0}, true, true, 1, 3, 0, 11025, 8},
        {"Mpeg25Layer2At8k", {0xFF, 0xE5, 0x48, 0x00}, true, true, 2, 2, 0, 8000, 32},
        {"FreeFormatIndex0", {0xFF, 0xFD, 0x04, 0x00}, true, true, 2, 2, 3, 48000, 0},
        {"BadIndex15", {0xFF, 0xFD, 0xF4, 0x00}, true, true, 2, 2, 3, 48000, 0},
        {"ReservedVersionGivesZeros", {0xFF, 0xED, 0x98, 0x00}, true, true, 2, 2, 1, 0, 0},
        // MPEG-2.5 (an 11-bit sync): layer 00 is the reserved layer, not ADTS.
        {"ReservedLayerKnowsNoBitRate", {0xFF, 0xE1, 0x90, 0x00}, true, true, 2, 4, 0, 11025, 0},
        // A 12-bit sync with layer 00 is ADTS: index 3, two channels, read
        // with the AAC conventions.
        {"AdtsHeaderIsReadAsAdts",
         {0xFF, 0xF1, 0x4C, 0x80, 0x00, 0x1F, 0xFC},
         true,
         true,
         2,
         0,
         0,
         96000,
         0},
        // Past the first byte, a header with reserved codes is a false sync.
        {"LaterHeaderWithReservedCodesIsPassedOver",
         {0x00, 0xFF, 0xED, 0x98, 0x00, 0xFF, 0xFD, 0x90, 0x44},
         true,
         true,
         2,
         2,
         3,
         44100,
         160},
        {"ReservedFrequencyLeavesUnanalysed", {0xFF, 0xFD, 0x9C, 0x00}, false, true, 0, 0, 0, 0, 0},
        {"LeadingBytesAreSearched",
         {0x00, 0xFF, 0x12, 0xFF, 0xFD, 0x90, 0x44},
         true,
         true,
         2,
         2,
         3,
         44100,
         160},
        {"NoSync", {0xFF, 0xDF, 0x90, 0x44, 0x12}, false, false, 0, 0, 0, 0, 0},
        {"HeaderCutByEndIsNotTaken", {0x00, 0xFF, 0xFD, 0x90}, false, false, 0, 0, 0, 0, 0},
        {"Empty", {}, false, false, 0, 0, 0, 0, 0},
    }),
    RowName<AudioCase>);

TEST(MpegAudio, SearchStaysInsideStartAndEnd) {
  const Bytes data = {0xFF, 0xFD, 0x90, 0x44, 0x00, 0xFF, 0xFD, 0x90, 0x44};
  auto state = MakeState();
  AnalyseMpegAudio(data.data(), 1, 8, *state);  // second header cut by end
  EXPECT_FALSE(state->analysed);
  AnalyseMpegAudio(data.data(), 1, 9, *state);
  EXPECT_TRUE(state->analysed);
}

TEST(MpegAudio, AnalysedStreamIsLeftAlone) {
  const Bytes data = {0xFF, 0xFD, 0x90, 0x44};
  auto state = MakeState();
  state->analysed = true;
  state->audio.sampleRate = 1234;
  AnalyseMpegAudio(data.data(), 0, 4, *state);
  EXPECT_EQ(state->audio.sampleRate, 1234);
  EXPECT_FALSE(state->syncFound);
}

class Ac3Test : public ::testing::TestWithParam<AudioCase> {};

TEST_P(Ac3Test, ReadsHeaderAtStart) {
  const AudioCase& row = GetParam();
  auto state = MakeState();
  std::vector<uint8_t> data(row.data);
  AnalyseAc3(data.data(), 0, static_cast<int32_t>(data.size()), *state);
  ExpectAudio(row, *state);
}

// 0B 77, crc1 (2 bytes), fscod(2) frmsizecod(6), bsid(5) bsmod(3), acmod(3) ...
INSTANTIATE_TEST_SUITE_P(
    Rows, Ac3Test,
    ::testing::ValuesIn(std::vector<AudioCase>{
        {"At48kCode28Acmod7",
         {0x0B, 0x77, 0, 0, 0x1C, 0x40, 0xE0},
         true,
         true,
         5,
         0,
         0,
         48000,
         384},
        {"At44kCode0Acmod0", {0x0B, 0x77, 0, 0, 0x40, 0x40, 0x00}, true, true, 2, 0, 0, 44100, 32},
        {"At32kCode37Acmod1",
         {0x0B, 0x77, 0, 0, 0xA5, 0x40, 0x20},
         true,
         true,
         1,
         0,
         0,
         32000,
         640},
        {"ReservedFscodGives44k",
         {0x0B, 0x77, 0, 0, 0xCC, 0x40, 0x60},
         true,
         true,
         3,
         0,
         0,
         44100,
         96},
        {"ReservedFrameSizeCode38",
         {0x0B, 0x77, 0, 0, 0x26, 0x40, 0xA0},
         true,
         true,
         4,
         0,
         0,
         48000,
         0},
        {"FrameSizeCode63", {0x0B, 0x77, 0, 0, 0x3F, 0x40, 0x80}, true, true, 3, 0, 0, 48000, 0},
        {"Acmod5", {0x0B, 0x77, 0, 0, 0x14, 0x40, 0xA0}, true, true, 4, 0, 0, 48000, 192},
        // A PES may begin inside a frame: the sync word is searched for.
        {"NotAtStart", {0x00, 0x0B, 0x77, 0, 0, 0x1C, 0x40, 0xE0}, true, true, 5, 0, 0, 48000, 384},
        // bsid 16 is E-AC-3 syntax, not read as AC-3.
        {"EnhancedAc3IsNotAc3", {0x0B, 0x77, 0, 0, 0x1C, 0x80, 0xE0}, false, true, 0, 0, 0, 0, 0},
        {"LaterHeaderWithReservedCodesIsPassedOver",
         {0x0B, 0x00, 0x0B, 0x77, 0, 0, 0xC0, 0x40, 0xE0, 0x0B, 0x77, 0, 0, 0x1C, 0x40, 0x40},
         true,
         true,
         2,
         0,
         0,
         48000,
         384},
        {"CutAfterSync", {0x0B, 0x77, 0, 0, 0x1C, 0x40}, false, true, 0, 0, 0, 0, 0},
        {"OneByte", {0x0B}, false, false, 0, 0, 0, 0, 0},
    }),
    RowName<AudioCase>);

TEST(Ac3, AcmodTableCountsFullBandwidthChannels) {
  const int16_t expected[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  for (int acmod = 0; acmod < 8; ++acmod) {
    const Bytes data = {0x0B, 0x77, 0, 0, 0x1C, 0x40, static_cast<uint8_t>(acmod << 5)};
    auto state = MakeState();
    AnalyseAc3(data.data(), 0, 7, *state);
    EXPECT_EQ(state->audio.channels, expected[acmod]) << "acmod " << acmod;
  }
}

}  // namespace
}  // namespace velmora::es
