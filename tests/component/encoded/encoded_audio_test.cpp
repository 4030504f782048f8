// E-AC-3 and DTS streams that FFmpeg's encoders made for this test run
// (scripts/make-encoded-audio.sh, the fixture this suite waits for), analysed
// through the object and compared with what ffprobe reported for them.
// Our AC-3-family convention counts the full-bandwidth channels: ffprobe's
// 5.1 (6 channels) is our 5.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com_helpers.h"
#include "support/json.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

struct EncodedCase {
  const char* description;
  const char* name;
  uint16_t listedType;  // the catalogue's stream type once a PES was read
  int lfeChannels;      // in ffprobe's count, not in ours
};

const EncodedCase kCases[] = {
    {"Eac3FivePointOne", "eac3-5.1-48k", 0x87, 1},
    // Stream type 0x06 with the enhanced AC-3 descriptor.
    {"Eac3StereoDvb", "eac3-stereo-44k-dvb", 0x87, 0},
    {"Eac3Mono", "eac3-mono-32k", 0x87, 0},
    {"DtsFivePointOne", "dts-5.1-48k", 0x82, 1},
    {"DtsStereo", "dts-stereo-44k", 0x82, 0},
};

class EncodedAudio : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedAudio, AgreesWithFfprobe) {
  const fs::path folder(VELMORA_ENCODED_AUDIO_DIR);
  const fs::path stream = folder / (std::string(GetParam().name) + ".ts");
  const fs::path expectation = folder / (std::string(GetParam().name) + ".expected.json");
  ASSERT_TRUE(fs::exists(stream) && fs::exists(expectation))
      << stream << " or its expectation is missing: scripts/make-encoded-audio.sh makes them "
      << "with ffmpeg and ffprobe (the EncodedAudio.MakeStreams test runs it)";
  const auto expected = ReadJsonFile(expectation.string());
  ASSERT_TRUE(expected.has_value());
  const JsonValue& want = expected->Find("programs")->items().at(0).Find("streams")->items().at(0);
  const JsonValue* audio = want.Find("audio");
  ASSERT_NE(audio, nullptr) << "ffprobe found no audio properties";

  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(stream.string()))), S_OK);
  ASSERT_EQ(object->Analyze(), S_OK);
  uint32_t streams = 0;
  ASSERT_EQ(object->GetStreamCount(0, &streams), S_OK);
  ASSERT_EQ(streams, 1u);
  VelmoraStreamInfo info{};
  ASSERT_EQ(object->GetStreamInfo(0, 0, &info), S_OK);
  EXPECT_EQ(info.pid, want.Find("pid")->asInt());
  EXPECT_EQ(info.streamType, GetParam().listedType);
  EXPECT_EQ(info.wanted, 1u);
  EXPECT_EQ(info.syncFound, 1u);
  VelmoraAudioInfo got{};
  ASSERT_EQ(object->GetAudioInfo(0, 0, &got), S_OK);
  EXPECT_EQ(got.sampleRate, audio->Find("sample_rate")->asInt());
  EXPECT_EQ(got.channels, audio->Find("channels")->asInt() - GetParam().lfeChannels);
  EXPECT_EQ(got.bitRate, audio->Find("bit_rate_kbps")->asInt());
  EXPECT_EQ(got.layer, 0);
  EXPECT_EQ(got.version, 0);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, EncodedAudio, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.description); });

}  // namespace
}  // namespace velmora::testing
