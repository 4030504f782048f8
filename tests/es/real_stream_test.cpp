// The analysers on real captures: a tiny extractor hands one PID's PES data
// over the way the probe does (start packets on their own, whole PES payloads
// of the accumulating types when the next PES starts) and the results are
// compared with what an independent analyser reported for the files, in our
// conventions (field durations, AAC doubled rates, channels without LFE).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "es/ac3.h"
#include "es/adts.h"
#include "es/latm.h"
#include "es/mpeg2_video.h"
#include "es/mpeg_audio.h"
#include "es/nal_scanner.h"
#include "es_test_support.h"

namespace velmora::es {
namespace {

using testing::MakeState;
using testing::RowName;

constexpr int kPacket = 188;
constexpr int32_t kPesBuffer = 512000;

bool Accumulates(uint16_t type) {
  return type == 0x01 || type == 0x02 || type == 0x1B || type == 0x24 || type == 0x11;
}

Result Dispatch(uint16_t type, const uint8_t* data, int32_t start, int32_t end,
                EsStreamState& state) {
  switch (type) {
    case 0x03:
    case 0x04:
      AnalyseMpegAudio(data, start, end, state);
      return kFail;
    case 0x81:
      AnalyseAc3(data, start, end, state);
      return kFail;
    case 0x0F:
      AnalyseAdts(data, start, end, state);
      return kFail;
    case 0x11:
      return AnalyseLatm(data, start, end, state);
    case 0x01:
    case 0x02:
      return AnalyseMpeg2Video(data, start, end, state);
    default:
      return ScanNalUnits(data, start, end, type, state);
  }
}

// Feeds every unscrambled packet of pid until the stream is analysed.
void Probe(const std::vector<uint8_t>& file, uint16_t pid, uint16_t type, EsStreamState& state) {
  size_t offset = 0;
  while (offset + 2 * kPacket < file.size() &&
         (file[offset] != 0x47 || file[offset + kPacket] != 0x47)) {
    ++offset;
  }
  std::vector<uint8_t> pes(kPesBuffer);
  int32_t fill = 0;
  for (size_t p = offset; p + kPacket <= file.size() && !state.analysed; p += kPacket) {
    const uint8_t* k = &file[p];
    if (k[0] != 0x47 || (((k[1] & 0x1F) << 8) | k[2]) != pid) continue;
    const int control = (k[3] >> 4) & 3;
    if (control == 0 || control == 2) continue;
    const int payload = control == 3 ? 5 + k[4] : 4;
    if (payload >= kPacket) continue;
    if ((k[1] & 0x40) == 0) {
      const int32_t length = kPacket - payload;
      if (!Accumulates(type)) continue;
      if (fill + length < kPesBuffer) {
        std::memcpy(&pes[fill], k + payload, length);
        fill += length;
      } else {
        fill = 0;
      }
      continue;
    }
    if (payload + 9 > kPacket || k[payload] != 0 || k[payload + 1] != 0 || k[payload + 2] != 1) {
      continue;
    }
    if ((k[3] >> 6) != 0) continue;  // scrambled
    const int es = std::min(kPacket, payload + 9 + k[payload + 8]);
    if (!Accumulates(type)) {
      Dispatch(type, k, es, kPacket, state);
      continue;
    }
    if (fill > 0) {
      const Result verdict = Dispatch(type, pes.data(), 0, fill, state);
      fill = 0;
      if (verdict == kOk) continue;
    }
    if (Dispatch(type, k, es, kPacket, state) != kOk) {
      std::memcpy(pes.data(), k + es, kPacket - es);
      fill = kPacket - es;
    }
  }
  // The end of the file hands the last collected payload over.
  if (!state.analysed && fill > 0) Dispatch(type, pes.data(), 0, fill, state);
}

struct RealCase {
  const char* description;
  const char* file;
  uint16_t pid;
  uint16_t streamType;
  bool analysed;
  bool syncFound;
  VideoInfo video;  // compared: size, aspect, field duration, profile, level, scan type
  AudioInfo audio;  // compared: all fields
};

VideoInfo Video(int32_t w, int32_t h, int32_t ax, int32_t ay, int64_t num, int64_t den,
                int32_t profile, int32_t level, int16_t scan) {
  VideoInfo v{};
  v.width = w, v.height = h, v.aspectX = ax, v.aspectY = ay;
  v.fieldDurationNum = num, v.fieldDurationDen = den;
  v.profile = profile, v.level = level, v.scanType = scan;
  return v;
}

AudioInfo Audio(int16_t channels, int16_t layer, int16_t version, int32_t rate, int32_t bitRate) {
  AudioInfo a{};
  a.channels = channels, a.layer = layer, a.version = version;
  a.sampleRate = rate, a.bitRate = bitRate;
  return a;
}

class RealStreamTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealStreamTest, MatchesIndependentAnalysis) {
  const RealCase& row = GetParam();
  const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/" + row.file;
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << "test stream not available: " << path;
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  auto state = MakeState();
  Probe(file, row.pid, row.streamType, *state);
  EXPECT_EQ(state->analysed, row.analysed);
  EXPECT_EQ(state->syncFound, row.syncFound);
  if (!row.analysed) return;
  const VideoInfo& v = state->video;
  EXPECT_EQ(v.width, row.video.width);
  EXPECT_EQ(v.height, row.video.height);
  EXPECT_EQ(v.aspectX, row.video.aspectX);
  EXPECT_EQ(v.aspectY, row.video.aspectY);
  EXPECT_EQ(v.fieldDurationNum, row.video.fieldDurationNum);
  EXPECT_EQ(v.fieldDurationDen, row.video.fieldDurationDen);
  EXPECT_EQ(v.profile, row.video.profile);
  EXPECT_EQ(v.level, row.video.level);
  EXPECT_EQ(v.scanType, row.video.scanType);
  const AudioInfo& a = state->audio;
  EXPECT_EQ(a.channels, row.audio.channels);
  EXPECT_EQ(a.layer, row.audio.layer);
  EXPECT_EQ(a.version, row.audio.version);
  EXPECT_EQ(a.sampleRate, row.audio.sampleRate);
  EXPECT_EQ(a.bitRate, row.audio.bitRate);
}

const VideoInfo kNoVideo{};
const AudioInfo kNoAudio{};

INSTANTIATE_TEST_SUITE_P(
    Rows, RealStreamTest,
    ::testing::ValuesIn(std::vector<RealCase>{
        // 30000/1001 frames, progressive: a field of 1/59.94 s.
        {"ExoH262Video", "exo-sample_h262_mpeg_audio.ts", 256, 0x02, true, true,
         Video(640, 426, 1, 1, 500500, 3, 4, 8, 1), kNoAudio},
        {"ExoH262Audio", "exo-sample_h262_mpeg_audio.ts", 257, 0x03, true, true, kNoVideo,
         Audio(1, 2, 3, 44100, 384)},
        // H.264 ticks are fields: 1001/60000 s for 29.97 frames.
        {"ExoH264Video", "exo-sample_h264_mpeg_audio.ts", 256, 0x1B, true, true,
         Video(640, 426, 1, 1, 10010000000, 60000, 100, 30, 0), kNoAudio},
        // HEVC ticks here are frames: 1/30 s.
        {"ExoH265Video", "exo-sample_h265.ts", 256, 0x24, true, true,
         Video(854, 480, 1, 1, 10000000, 30, 1, 90, 0), kNoAudio},
        // 5.1: five full-bandwidth channels, the LFE not counted.
        {"ExoSdtAc3", "exo-sample_with_sdt.ts", 337, 0x81, true, true, kNoVideo,
         Audio(5, 0, 0, 48000, 384)},
        // No PES of this capture begins with an AC-3 sync frame.
        {"ExoAc3NeverAtPesStart", "exo-sample_ac3.ts", 1900, 0x81, false, false, kNoVideo,
         kNoAudio},
        // One PES only: its payload is handed over at the end of the file.
        // HE-AAC (object type 5) with a 22050 Hz mono core: twice the core
        // rate is the SBR output rate ffprobe reports.
        {"ExoLatmSinglePes", "exo-sample_latm.ts", 256, 0x11, true, true, kNoVideo,
         Audio(1, 0, 0, 44100, 0)},
        {"GstVideo", "gst-sd-dvbsub.ts", 256, 0x02, true, true,
         Video(720, 576, 16, 9, 200000, 1, 4, 8, 1), kNoAudio},
        {"GstAudio", "gst-sd-dvbsub.ts", 257, 0x03, true, true, kNoVideo,
         Audio(2, 2, 3, 48000, 192)},
        {"Tsduck025Video", "tsduck-test-025.ts", 4096, 0x02, true, true,
         Video(720, 576, 16, 9, 200000, 1, 4, 8, 2), kNoAudio},
        {"Tsduck072H264", "tsduck-test-072.ts", 101, 0x1B, true, true,
         Video(1024, 576, 1, 1, 10000000, 50, 100, 31, 0), kNoAudio},
        // ADTS carried as stream type 0x04: the MPEG audio analyser sees the
        // 0xFFF sync, but a reserved frequency code, and never finishes.
        {"Tsduck072AdtsAsMpegAudio", "tsduck-test-072.ts", 100, 0x04, false, true, kNoVideo,
         kNoAudio},
        {"Tsduck108Video514", "tsduck-test-108.ts", 514, 0x02, true, true,
         Video(720, 576, 16, 9, 200000, 1, 4, 8, 2), kNoAudio},
        {"Tsduck108MonoAudio", "tsduck-test-108.ts", 694, 0x04, true, true, kNoVideo,
         Audio(1, 2, 3, 48000, 64)},
        {"Tsduck108Hevc", "tsduck-test-108.ts", 500, 0x24, true, true,
         Video(1280, 720, 1, 1, 10000000, 50, 2, 153, 0), kNoAudio},
        // Field-coded 25 frames: pic_struct alternates 1 and 2; the analysis
        // reports the first one parsed after the SPS.
        {"Tsduck143H264", "tsduck-test-143.ts", 61, 0x1B, true, true,
         Video(1920, 1080, 1, 1, 10000000, 50, 100, 40, 2), kNoAudio},
        {"Tsduck143Audio", "tsduck-test-143.ts", 64, 0x03, true, true, kNoVideo,
         Audio(2, 2, 3, 48000, 192)},
    }),
    RowName<RealCase>);

}  // namespace
}  // namespace velmora::es
