// The catalogue and the video and audio properties of real streams against
// what an independent analyser reports for them.
//
// Conventions that differ from the analyser's and are converted here:
// - we report field durations in units of 100 ns; MPEG-2 video and H.264
//   give the duration of a field (a frame lasts two), HEVC of a picture;
// - our AAC sample rates are twice the signalled rate;
// - AC-3 channels count the full-bandwidth channels, without the LFE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "com_helpers.h"
#include "support/json.h"

namespace velmora::testing {
namespace {

struct RealStreamCase {
  const char* description;
  const char* name;
  HRESULT analysis;
  // Why the analysis cannot complete, when it cannot, and the wanted streams
  // it leaves unanalysed.
  const char* why;
  std::vector<int64_t> unanalysed;
  // Streams whose PMT entry the capture damaged in the repetition we read.
  std::vector<int64_t> damaged = {};
};

const RealStreamCase kCases[] = {
    {"GstDvbSub", "gst-sd-dvbsub", S_OK, "", {}},
    {"ExoH262", "exo-sample_h262_mpeg_audio", S_OK, "", {}},
    {"ExoH264", "exo-sample_h264_mpeg_audio", S_OK, "", {}},
    {"ExoH265", "exo-sample_h265", S_OK, "", {}},
    {"Tsduck025", "tsduck-test-025", S_OK, "", {}},
    {"Tsduck108", "tsduck-test-108", S_OK, "", {}},
    // Every AC-3 PES starts inside a frame: the sync word is searched for.
    {"ExoAc3", "exo-sample_ac3", S_OK, "", {}},
    // One LATM PES only: it is handed over at the end of the file. The stream
    // is HE-AAC with a mono core of 22050 Hz: ffprobe reports the SBR output
    // rate (which our doubled rate, 44100, equals) and two channels (FFmpeg
    // assumes parametric stereo), so its properties are compared in the
    // analyser tests instead.
    {"ExoLatm", "exo-sample_latm", S_OK, "", {256}},
    {"ExoWithSdt",
     "exo-sample_with_sdt",
     E_VELMORA_INCOMPLETE,
     "the short capture holds no MPEG-2 sequence header",
     {336}},
    // PID 100 is AAC in ADTS frames under stream_type 0x04.
    {"Tsduck072", "tsduck-test-072", S_OK, "", {}},
    // Every PMT section of this capture fails its CRC_32, each copy with other
    // bit errors: the catalogue holds their byte-wise majority, which passes.
    {"Tsduck143",
     "tsduck-test-143",
     E_VELMORA_INCOMPLETE,
     "the MPEG audio streams of PIDs 65 to 68 are scrambled",
     {65, 66, 67, 68},
     // ffprobe took PID 1341's composition page (770) from a damaged copy;
     // the eight copies that agree give 2.
     {1341}},
};

class RealStreams : public ::testing::TestWithParam<RealStreamCase> {};

int64_t Int(const JsonValue& object, const char* key) { return object.Find(key)->asInt(); }

TEST_P(RealStreams, AgreeWithAnIndependentAnalyser) {
  const std::filesystem::path folder(VELMORA_TESTDATA_DIR);
  const std::string stream = (folder / (std::string(GetParam().name) + ".ts")).string();
  ASSERT_TRUE(std::filesystem::exists(stream)) << "test stream missing: " << stream;
  const auto expected =
      ReadJsonFile((folder / (std::string(GetParam().name) + ".expected.json")).string());
  ASSERT_TRUE(expected.has_value());

  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(stream))), S_OK);
  EXPECT_EQ(object->Analyze(), GetParam().analysis) << GetParam().why;

  uint32_t programs = 0;
  ASSERT_EQ(object->GetProgramCount(&programs), S_OK);
  for (const JsonValue& program : expected->Find("programs")->items()) {
    const int64_t number = Int(program, "program_number");
    uint32_t p = 0;
    uint16_t gotNumber = 0, pmtPid = 0;
    for (; p < programs; ++p) {
      ASSERT_EQ(object->GetProgramInfo(p, &gotNumber, &pmtPid), S_OK);
      if (gotNumber == number) break;
    }
    ASSERT_LT(p, programs) << "program " << number << " missing";
    EXPECT_EQ(pmtPid, Int(program, "pmt_pid"));
    uint32_t streams = 0;
    ASSERT_EQ(object->GetStreamCount(p, &streams), S_OK);
    for (const JsonValue& want : program.Find("streams")->items()) {
      const int64_t pid = Int(want, "pid");
      SCOPED_TRACE("program " + std::to_string(number) + " PID " + std::to_string(pid));
      VelmoraStreamInfo info{};
      uint32_t s = 0;
      for (; s < streams; ++s) {
        ASSERT_EQ(object->GetStreamInfo(p, s, &info), S_OK);
        if (info.pid == pid) break;
      }
      const auto& damaged = GetParam().damaged;
      if (std::find(damaged.begin(), damaged.end(), pid) != damaged.end()) continue;
      if (s == streams) {
        // ffprobe also lists streams it found outside the PMT (or in a later
        // version of it, which we do not follow).
        continue;
      }
      if (Int(program, "pcr_pid") != 8191) {
        EXPECT_EQ(info.pcrPid, Int(program, "pcr_pid"));
      }
      const JsonValue* type = want.Find("stream_type");
      if (type != nullptr && type->isNumber()) {
        EXPECT_EQ(info.streamType, type->asInt());
      }
      if (const JsonValue* language = want.Find("language")) {
        EXPECT_EQ(std::string(info.language, strnlen(info.language, 4)), language->asString());
      }
      if (const JsonValue* entry = want.Find("first_subtitling_entry")) {
        VelmoraSubtitlingInfo subtitling{};
        ASSERT_EQ(object->GetSubtitlingEntry(p, s, 0, &subtitling), S_OK);
        EXPECT_EQ(std::string(subtitling.language, 3), entry->Find("language")->asString());
        EXPECT_EQ(subtitling.compositionPageId, Int(*entry, "composition_page_id"));
        EXPECT_EQ(subtitling.ancillaryPageId, Int(*entry, "ancillary_page_id"));
        EXPECT_EQ(subtitling.subtitlingType, Int(*entry, "subtitling_type"));
      }
      if (const JsonValue* entry = want.Find("first_teletext_entry")) {
        VelmoraTeletextInfo teletext{};
        ASSERT_EQ(object->GetTeletextEntry(p, s, 0, &teletext), S_OK);
        EXPECT_EQ(std::string(teletext.language, 3), entry->Find("language")->asString());
      }
      const auto& unanalysed = GetParam().unanalysed;
      if (!info.wanted ||
          std::find(unanalysed.begin(), unanalysed.end(), pid) != unanalysed.end()) {
        continue;
      }
      if (const JsonValue* video = want.Find("video"); video != nullptr && video->Has("width")) {
        VelmoraVideoInfo got{};
        ASSERT_EQ(object->GetVideoInfo(p, s, &got), S_OK);
        EXPECT_EQ(got.width, Int(*video, "width"));
        EXPECT_EQ(got.height, Int(*video, "height"));
        if (video->Has("profile")) {
          EXPECT_EQ(got.profile, Int(*video, "profile"));
        }
        if (video->Has("level")) {
          EXPECT_EQ(got.level, Int(*video, "level"));
        }
        if (const JsonValue* rate = video->Find("frame_rate");
            rate != nullptr && got.fieldDurationNum) {
          // ffprobe gives interlaced H.264 at its field rate, everything else
          // at its frame rate.
          const JsonValue* order = video->Find("field_order");
          const bool fieldRate =
              info.streamType == 0x1B && order != nullptr && order->asString() != "progressive";
          const double fieldsPerFrame = info.streamType == 0x24 || fieldRate ? 1 : 2;
          const double fps = 1e7 * static_cast<double>(got.fieldDurationDen) /
                             (static_cast<double>(got.fieldDurationNum) * fieldsPerFrame);
          EXPECT_NEAR(fps, rate->items()[0].asNumber() / rate->items()[1].asNumber(), 0.01);
        }
      }
      if (const JsonValue* audio = want.Find("audio")) {
        VelmoraAudioInfo got{};
        ASSERT_EQ(object->GetAudioInfo(p, s, &got), S_OK);
        // By the other analyser's codec: AAC also comes under stream type 0x04.
        const JsonValue* codec = want.Find("codec");
        const std::string name = codec != nullptr && codec->isString() ? codec->asString() : "";
        const bool aac = name == "aac" || name == "aac_latm";
        EXPECT_EQ(got.sampleRate, Int(*audio, "sample_rate") * (aac ? 2 : 1));
        const bool ac3 = name == "ac3" || name == "eac3" || name == "dts";
        if (!ac3 || Int(*audio, "channels") <= 2) {
          EXPECT_EQ(got.channels, Int(*audio, "channels"));
        }
        if (ac3 && Int(*audio, "channels") == 6) {  // 5.1
          EXPECT_EQ(got.channels, 5);
        }
        if (!aac && audio->Has("bit_rate_kbps")) {
          EXPECT_EQ(got.bitRate, Int(*audio, "bit_rate_kbps"));
        }
      }
    }
  }
  // A stream that carries an SDT is analysed until it has been read: every
  // service is listed, in the SDT's order (the other analyser sorts them).
  if (const JsonValue* services = expected->Find("services")) {
    uint32_t count = 0;
    ASSERT_EQ(object->GetServiceCount(&count), S_OK);
    EXPECT_EQ(count, services->items().size());
    for (const JsonValue& want : services->items()) {
      SCOPED_TRACE("service " + std::to_string(Int(want, "service_id")));
      bool found = false;
      for (uint32_t i = 0; i < count && !found; ++i) {
        char provider[256] = {}, name[256] = {};
        uint16_t id = 0;
        ASSERT_EQ(object->GetServiceInfo(i, provider, name, &id), S_OK);
        if (id != Int(want, "service_id")) continue;
        found = true;
        // Names are raw bytes: a leading character-table byte stays in place.
        auto text = [](const char* raw) {
          return std::string(raw + (raw[0] > 0 && raw[0] < 0x20));
        };
        EXPECT_EQ(text(provider), want.Find("provider")->asString());
        EXPECT_EQ(text(name), want.Find("name")->asString());
      }
      EXPECT_TRUE(found);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Testdata, RealStreams, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.description); });

}  // namespace
}  // namespace velmora::testing
