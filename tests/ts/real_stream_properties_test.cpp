// The elementary-stream analysers on real captures, reached the way the
// probe reaches them: each file goes through CTsParser, whose PES hand-off
// (start packets on their own, whole PES payloads of the accumulating types
// when the next PES starts) feeds the analysers. The results are compared
// with what an independent analyser reported for the files, in our
// conventions (field durations, AAC doubled rates, channels without LFE).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "es/stream_properties.h"
#include "ts/ts_parser.h"

namespace velmora::ts {
namespace {

using es::AudioInfo;
using es::VideoInfo;

constexpr size_t kChunk = 188000;

const StreamRecord* FindStream(const CTsParser& parser, uint16_t pid) {
  for (const ProgramEntry& program : parser.programs()) {
    for (const StreamRecord& stream : program.streams) {
      if (stream.pid == pid) return &stream;
    }
  }
  return nullptr;
}

struct RealCase {
  const char* description;
  const char* file;
  uint16_t pid;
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

class StreamPropertiesTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(StreamPropertiesTest, MatchesIndependentAnalysis) {
  const RealCase& row = GetParam();
  const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/" + row.file;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "test stream missing: " << path;
  // The whole file, then its end, as the file analysis reads it; a table
  // taken only at the end (every PMT of tsduck-test-143 fails its CRC_32)
  // names streams whose packets came before, so the file is read again.
  CTsParser parser;
  std::vector<uint8_t> chunk(kChunk);
  for (int pass = 0; pass < 3; ++pass) {
    in.clear();
    in.seekg(0);
    while (!parser.analysisDone() && in) {
      in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(kChunk));
      // Whole packets only, so that a read from the start again stays framed.
      const auto got = static_cast<int32_t>(in.gcount() - in.gcount() % 188);
      if (got <= 0) break;
      parser.Probe(chunk.data(), got);
    }
    if (!parser.analysisDone()) parser.EndProbe();
    const StreamRecord* stream = FindStream(parser, row.pid);
    if (parser.analysisDone() || (stream != nullptr && stream->es.analysed)) break;
  }
  const StreamRecord* stream = FindStream(parser, row.pid);
  ASSERT_NE(stream, nullptr) << "PID " << row.pid << " not in the catalogue";
  const es::EsStreamState* state = &stream->es;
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

INSTANTIATE_TEST_SUITE_P(Rows, StreamPropertiesTest,
                         ::testing::ValuesIn(std::vector<RealCase>{
                             // 30000/1001 frames, progressive: a field of 1/59.94 s.
                             {"ExoH262Video", "exo-sample_h262_mpeg_audio.ts", 256, true, true,
                              Video(640, 426, 1, 1, 500500, 3, 4, 8, 1), kNoAudio},
                             {"ExoH262Audio", "exo-sample_h262_mpeg_audio.ts", 257, true, true,
                              kNoVideo, Audio(1, 2, 3, 44100, 384)},
                             // H.264 ticks are fields: 1001/60000 s for 29.97 frames.
                             {"ExoH264Video", "exo-sample_h264_mpeg_audio.ts", 256, true, true,
                              Video(640, 426, 1, 1, 10010000000, 60000, 100, 30, 0), kNoAudio},
                             // HEVC ticks here are frames: 1/30 s.
                             // HEVC scan 1: the SPS sets general_progressive_source_flag
                             // alone (ffprobe decodes this one as progressive frames; the
                             // other is 720p50).
                             {"ExoH265Video", "exo-sample_h265.ts", 256, true, true,
                              Video(854, 480, 1, 1, 10000000, 30, 1, 90, 1), kNoAudio},
                             // 5.1: five full-bandwidth channels, the LFE not counted.
                             {"ExoSdtAc3", "exo-sample_with_sdt.ts", 337, true, true, kNoVideo,
                              Audio(5, 0, 0, 48000, 384)},
                             // No PES of this capture begins with an AC-3 sync frame: the sync
                             // word is found behind the data that leads.
                             {"ExoAc3NeverAtPesStart", "exo-sample_ac3.ts", 1900, true, true,
                              kNoVideo, Audio(5, 0, 0, 48000, 384)},
                             // One PES only: its payload is handed over at the end of the file.
                             // HE-AAC (object type 5) with a 22050 Hz mono core: twice the core
                             // rate is the SBR output rate ffprobe reports.
                             {"ExoLatmSinglePes", "exo-sample_latm.ts", 256, true, true, kNoVideo,
                              Audio(1, 0, 0, 44100, 0)},
                             {"GstVideo", "gst-sd-dvbsub.ts", 256, true, true,
                              Video(720, 576, 16, 9, 200000, 1, 4, 8, 1), kNoAudio},
                             {"GstAudio", "gst-sd-dvbsub.ts", 257, true, true, kNoVideo,
                              Audio(2, 2, 3, 48000, 192)},
                             {"Tsduck025Video", "tsduck-test-025.ts", 4096, true, true,
                              Video(720, 576, 16, 9, 200000, 1, 4, 8, 2), kNoAudio},
                             {"Tsduck072H264", "tsduck-test-072.ts", 101, true, true,
                              Video(1024, 576, 1, 1, 10000000, 50, 100, 31, 0), kNoAudio},
                             // ADTS carried as stream type 0x04: the MPEG audio analyser hands the
                             // header to the ADTS analyser (48 kHz, recorded doubled).
                             {"Tsduck072AdtsAsMpegAudio", "tsduck-test-072.ts", 100, true, true,
                              kNoVideo, Audio(2, 0, 0, 96000, 0)},
                             {"Tsduck108Video514", "tsduck-test-108.ts", 514, true, true,
                              Video(720, 576, 16, 9, 200000, 1, 4, 8, 2), kNoAudio},
                             {"Tsduck108MonoAudio", "tsduck-test-108.ts", 694, true, true, kNoVideo,
                              Audio(1, 2, 3, 48000, 64)},
                             {"Tsduck108Hevc", "tsduck-test-108.ts", 500, true, true,
                              Video(1280, 720, 1, 1, 10000000, 50, 2, 153, 1), kNoAudio},
                             // Field-coded 25 frames: pic_struct alternates 1 and 2; the analysis
                             // reports the first one parsed after the SPS, which depends on where
                             // reading starts (read from the start again here: 2).
                             {"Tsduck143H264", "tsduck-test-143.ts", 61, true, true,
                              Video(1920, 1080, 1, 1, 10000000, 50, 100, 40, 2), kNoAudio},
                             {"Tsduck143Audio", "tsduck-test-143.ts", 64, true, true, kNoVideo,
                              Audio(2, 2, 3, 48000, 192)},
                         }),
                         [](const auto& row) { return std::string(row.param.description); });

}  // namespace
}  // namespace velmora::ts
