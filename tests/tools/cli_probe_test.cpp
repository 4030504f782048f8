// velmora probe against the bundled sample and against the independent
// expectations of the real test streams.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Matches on program number as well as PID, since two programs may list the same PID. The first
// match wins, and null means the program or the PID is not in the catalogue. The result points
// into probe, so probe must outlive it and stay unchanged while it is used.
const Json* FindStream(const Json& probe, int64_t programNumber, int64_t pid) {
  for (const Json& program : probe["programs"].items) {
    if (program["program_number"].Int() != programNumber) continue;
    for (const Json& stream : program["streams"].items) {
      if (stream["pid"].Int() == pid) return &stream;
    }
  }
  return nullptr;
}

// Returns only whether the output parsed; the exit status stays in run for the caller to judge,
// because a partial catalogue comes with status 4 and still has to be valid JSON. Callers wrap the
// call in ASSERT_TRUE so that they do not go on with an unparsed document.
bool ProbeJson(const fs::path& source, Json& probe, ToolRun& run) {
  run = RunTool("probe --json " + Quote(source.string()));
  std::string error;
  const bool parsed = ParseJson(run.out, probe, error);
  EXPECT_TRUE(parsed) << error << "\n" << run.out;
  return parsed;
}

TEST(ToolProbeTest, SampleCatalogueAsText) {
  // GTEST_SKIP returns from the test body, so a build without the tool reports a skip here, not a
  // failure.
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  const ToolRun run = RunTool("probe " + Quote(SamplePath().string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  // Each text is looked for on its own, so the order and layout of the output may change without
  // breaking this test.
  for (const char* expected : {"Programs: 1", "MPEG-2 video", "MPEG-1 audio Layer II",
                               "subtitling: language eng", "subtitling: language deu", "25.000 fps",
                               "48000 Hz", "Services: 1", "Velmora", "Subtitle sample"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
}

TEST(ToolProbeTest, SampleCatalogueAsJsonHasTheDocumentedFields) {
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  Json probe;
  ToolRun run;
  ASSERT_TRUE(ProbeJson(SamplePath(), probe, run));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(probe["schema"].text, "velmora-probe/1");
  EXPECT_TRUE(probe["complete"].boolean);
  // Has to stop the test on a mismatch, because the next line takes element 0.
  ASSERT_EQ(probe["programs"].items.size(), 1u);
  const Json& program = probe["programs"][0];
  // Presence is all that is checked here: a key whose value is zero or empty still passes.
  for (const char* key : {"program_number", "pmt_pid", "streams"}) {
    EXPECT_TRUE(program.Has(key)) << key;
  }
  int subtitleStreams = 0;
  for (const Json& stream : program["streams"].items) {
    for (const char* key : {"pid", "stream_type", "codec", "kind", "language", "pcr_pid",
                            "analysed_type", "sync_found", "subtitling", "teletext"}) {
      EXPECT_TRUE(stream.Has(key)) << key;
    }
    const std::string kind = stream["kind"].text;
    // Comparing the two truth values checks both directions: a video stream must have the object,
    // and a stream of another kind must not.
    EXPECT_EQ(stream.Has("video"), kind == "video");
    EXPECT_EQ(stream.Has("audio"), kind == "audio");
    if (kind == "video") {
      EXPECT_EQ(stream["video"]["width"].Int(), 720);
      EXPECT_EQ(stream["video"]["height"].Int(), 576);
      // The rate is a numerator and denominator pair, 25 and 1 for 25 fps; both must exist before
      // they are indexed.
      ASSERT_EQ(stream["video"]["frame_rate"].items.size(), 2u);
      EXPECT_EQ(stream["video"]["frame_rate"][0].Int(), 25);
      EXPECT_EQ(stream["video"]["frame_rate"][1].Int(), 1);
    }
    if (kind == "audio") {
      EXPECT_EQ(stream["audio"]["sample_rate_hz"].Int(), 48000);
      EXPECT_EQ(stream["audio"]["layer"].Int(), 2);
    }
    if (kind == "subtitles") {
      ++subtitleStreams;
      // Stream type 6 is PES private data, which is how DVB subtitles are signalled in a PMT.
      EXPECT_EQ(stream["stream_type"].Int(), 6);
      ASSERT_EQ(stream["subtitling"].items.size(), 1u);
      const Json& entry = stream["subtitling"][0];
      EXPECT_TRUE(entry["language"].text == "eng" || entry["language"].text == "deu");
      for (const char* key : {"subtitling_type", "composition_page_id", "ancillary_page_id"}) {
        EXPECT_TRUE(entry.Has(key)) << key;
      }
    }
  }
  // Without this count the checks inside the loop would pass unnoticed if no stream were of kind
  // subtitles.
  EXPECT_EQ(subtitleStreams, 2);
  ASSERT_EQ(probe["services"].items.size(), 1u);
  EXPECT_EQ(probe["services"][0]["name"].text, "Subtitle sample");
}

// The description becomes the test name's suffix, so it must be unique and made of letters and
// digits; the file names hold dashes and would not do. The file is a stem, completed with .ts for
// the stream and .expected.json for its expectations.
struct TestdataCase {
  const char* description;
  const char* file;
};

const TestdataCase kTestdata[] = {
    {"ExoAc3", "exo-sample_ac3"},
    {"ExoH262", "exo-sample_h262_mpeg_audio"},
    {"ExoH264", "exo-sample_h264_mpeg_audio"},
    {"ExoH265", "exo-sample_h265"},
    {"ExoLatm", "exo-sample_latm"},
    {"ExoWithSdt", "exo-sample_with_sdt"},
    {"GstDvbSub", "gst-sd-dvbsub"},
    {"Tsduck025", "tsduck-test-025"},
    {"Tsduck072", "tsduck-test-072"},
    {"Tsduck108", "tsduck-test-108"},
    {"Tsduck143", "tsduck-test-143"},
};

class ToolProbeTestdataTest : public ::testing::TestWithParam<TestdataCase> {};

// Programs, PIDs, stream types, subtitling entries, video sizes and rates and
// audio rates agree with what an independent analyser found.
TEST_P(ToolProbeTestdataTest, AgreesWithTheIndependentAnalyser) {
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  const std::string name = GetParam().file;
  const fs::path source = TestdataPath(name + ".ts");
  ASSERT_TRUE(fs::exists(source)) << "test stream missing: " << source;
  Json expected;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(TestdataPath(name + ".expected.json")), expected, error)) << error;

  Json probe;
  ToolRun run;
  ASSERT_TRUE(ProbeJson(source, probe, run));
  // Status 4 is accepted only together with a catalogue marked incomplete, and 0 only with a
  // complete one; the next check ties the two.
  ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.err;
  EXPECT_EQ(run.exitCode == 0, probe["complete"].boolean);
  if (!probe["complete"].boolean) {
    EXPECT_NE(run.err.find("E_VELMORA_INCOMPLETE"), std::string::npos) << run.err;
  }

  // The walk goes from the expectations to the probe, so a stream that only the probe lists does
  // not fail the test.
  for (const Json& program : expected["programs"].items) {
    const int64_t number = program["program_number"].Int();
    for (const Json& want : program["streams"].items) {
      const int64_t pid = want["pid"].Int();
      SCOPED_TRACE("program " + std::to_string(number) + " PID " + std::to_string(pid));
      // Every PMT section of tsduck-test-143 fails its CRC_32; the library
      // keeps the majority of the copies, and ffprobe took these entries from
      // damaged ones.
      if (name == "tsduck-test-143" && (pid == 829 || pid == 1341 || pid == 190)) continue;
      const Json* got = FindStream(probe, number, pid);
      // A partial catalogue lacks what the probe did not reach (an updated
      // PMT, say); a complete one lists every stream.
      if (got == nullptr && !probe["complete"].boolean) continue;
      ASSERT_NE(got, nullptr);
      // An expected type that is absent, not a number or 6 is not compared; another one, such as
      // 0x1B, must match exactly.
      if (want["stream_type"].type == Json::Type::kNumber && want["stream_type"].Int() != 6) {
        EXPECT_EQ((*got)["stream_type"].Int(), want["stream_type"].Int());
      }
      // Only the first entry is compared, so the order of entries in the probe's output matters.
      if (want.Has("first_subtitling_entry")) {
        ASSERT_FALSE((*got)["subtitling"].items.empty());
        const Json& entry = (*got)["subtitling"][0];
        const Json& wantEntry = want["first_subtitling_entry"];
        EXPECT_EQ(entry["language"].text, wantEntry["language"].text);
        EXPECT_EQ(entry["composition_page_id"].Int(), wantEntry["composition_page_id"].Int());
        EXPECT_EQ(entry["ancillary_page_id"].Int(), wantEntry["ancillary_page_id"].Int());
        EXPECT_EQ(entry["subtitling_type"].Int(), wantEntry["subtitling_type"].Int());
      }
      // Only streams the library analysed and completed carry properties.
      if (want.Has("video") && got->Has("video") && (*got)["video"]["width"].Int() != 0) {
        const Json& v = (*got)["video"];
        EXPECT_EQ(v["width"].Int(), want["video"]["width"].Int());
        EXPECT_EQ(v["height"].Int(), want["video"]["height"].Int());
        // A rate the probe gives as something other than a number is passed over, while the size
        // above is still compared.
        if (want["video"].Has("frame_rate") && v["fps"].type == Json::Type::kNumber) {
          // The expected rate is a fraction too: 30000/1001 gives about 29.97, and the 0.01
          // tolerance below still tells that from 30.
          double wantFps =
              want["video"]["frame_rate"][0].number / want["video"]["frame_rate"][1].number;
          // ffprobe gives interlaced H.264 at its field rate.
          if ((*got)["stream_type"].Int() == 0x1B && want["video"].Has("field_order") &&
              want["video"]["field_order"].text != "progressive") {
            // An expected 50/1 becomes 25 here. Other stream types, and entries without a field
            // order, keep their rate.
            wantFps /= 2;
          }
          EXPECT_NEAR(v["fps"].number, wantFps, 0.01);
        }
      }
      if (want.Has("audio") && got->Has("audio") && (*got)["audio"]["sample_rate_hz"].Int() != 0) {
        const Json& a = (*got)["audio"];
        // ffprobe reports HE-AAC at its output rate, twice the core rate.
        const int64_t rate = a["sample_rate_hz"].Int();
        // Doubling is allowed one way only: 24000 from the probe matches an expected 48000, but
        // 48000 does not match an expected 24000.
        const int64_t wantRate = want["audio"]["sample_rate"].Int();
        EXPECT_TRUE(rate == wantRate || rate * 2 == wantRate) << rate << " vs " << wantRate;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tool, ToolProbeTestdataTest, ::testing::ValuesIn(kTestdata),
                         [](const ::testing::TestParamInfo<TestdataCase>& row) {
                           // Without this function the rows would be numbered; with it a failure
                           // reads as, say, AgreesWithTheIndependentAnalyser/ExoAc3.
                           return std::string(row.param.description);
                         });

}  // namespace
}  // namespace velmora::testing
