// velmora extract --text: the text tesseract reads back is the text the
// streams were made from, and SRT, WebVTT and subtitles.json agree with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

struct Read {
  std::string folder;
  std::vector<Json> subtitles;
};

std::vector<Read> ExtractText(const fs::path& source, const fs::path& out,
                              const std::string& options = "--text") {
  std::vector<Read> reads;
  const ToolRun run =
      RunTool("extract " + Quote(source.string()) + " -o " + Quote(out.string()) + " " + options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const fs::directory_entry& folder : fs::directory_iterator(out)) {
    if (!folder.is_directory()) continue;
    Json index;
    std::string error;
    EXPECT_TRUE(ParseJson(ReadFile(folder.path() / "subtitles.json"), index, error)) << error;
    reads.push_back({folder.path().filename().string(), index["subtitles"].items});
  }
  std::sort(reads.begin(), reads.end(),
            [](const Read& a, const Read& b) { return a.folder < b.folder; });
  return reads;
}

// The cues of an SRT file: their text lines joined by "\n".
std::vector<std::string> SrtCues(const std::string& text) {
  std::vector<std::string> cues;
  std::istringstream lines(text);
  std::string line, cue;
  int state = 0;  // 0 number, 1 times, 2 text
  while (std::getline(lines, line)) {
    if (state == 2 && line.empty()) {
      cues.push_back(cue);
      cue.clear();
      state = 0;
    } else if (state == 2) {
      cue += (cue.empty() ? "" : "\n") + line;
    } else {
      ++state;
    }
  }
  return cues;
}

void ExpectTexts(const Read& read, const std::vector<std::string>& expected, const fs::path& out) {
  SCOPED_TRACE(read.folder);
  ASSERT_EQ(read.subtitles.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(read.subtitles[i]["text"].text, expected[i]) << "subtitle " << i + 1;
    EXPECT_TRUE(read.subtitles[i].Has("confidence"));
  }
  EXPECT_EQ(SrtCues(ReadFile(out / read.folder / "subtitles.srt")), expected);
  const std::string vtt = ReadFile(out / read.folder / "subtitles.vtt");
  EXPECT_EQ(vtt.rfind("WEBVTT\n", 0), 0u);
  for (const std::string& text : expected) {
    EXPECT_NE(vtt.find("\n" + text + "\n"), std::string::npos) << text;
  }
}

std::vector<std::string> Numbered(const std::string& word, int count) {
  std::vector<std::string> texts;
  for (int n = 1; n <= count; ++n) texts.push_back(word + " " + std::to_string(n));
  return texts;
}

TEST(ToolOcrTest, ReadsTheSampleInEachLanguage) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path out = FreshFolder("ocr-sample") / "out";
  const std::vector<Read> reads = ExtractText(SamplePath(), out);
  ASSERT_EQ(reads.size(), 2u);
  ExpectTexts(reads[0], Numbered("HELLO", 4), out);  // pid259_eng
  ExpectTexts(reads[1], Numbered("HALLO", 4), out);  // pid260_deu, read as German
  // The English cues sit at the bottom of the screen, the German at the top.
  const std::string english = ReadFile(out / reads[0].folder / "subtitles.vtt");
  EXPECT_NE(english.find("position:50.0% line:87.3% align:center"), std::string::npos) << english;
  fs::remove_all(out.parent_path());
}

// GStreamer's dvbsubenc drew these from known text (tests/data/README.md).
TEST(ToolOcrTest, ReadsWhatGstreamersEncoderDrew) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path source = TestdataPath("gst-sd-dvbsub.ts");
  Json expected;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(TestdataPath("gst-sd-dvbsub.expected.json")), expected, error));
  const fs::path out = FreshFolder("ocr-gst") / "out";
  const std::vector<Read> reads = ExtractText(source, out);
  ASSERT_EQ(reads.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    std::vector<std::string> texts;
    for (const Json& set : expected["dvb_subtitles"][i]["display_sets"].items) {
      if (!set["text"].text.empty()) texts.push_back(set["text"].text);
    }
    ExpectTexts(reads[i], texts, out);
  }
  fs::remove_all(out.parent_path());
}

// FFmpeg's dvbsub encoder re-encodes the English stream GStreamer made (as
// FFmpeg's decoder draws it); --ocr-lang and --srt choose the language and
// the one file.
TEST(ToolOcrTest, ReadsWhatFfmpegsEncoderDrew) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  Json expected;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(TestdataPath("gst-sd-dvbsub.expected.json")), expected, error));
  std::vector<std::string> known;
  for (const Json& set : expected["dvb_subtitles"][0]["display_sets"].items) {
    if (!set["text"].text.empty()) known.push_back(set["text"].text);
  }
  const fs::path root = FreshFolder("ocr-ffmpeg");
  const fs::path source = root / "ffmpeg.ts";
  const ToolRun made = RunCommand(
      "ffmpeg -v error -nostdin -y -i " + Quote(TestdataPath("gst-sd-dvbsub.ts").string()) +
      " -map 0:v -map 0:s:0 -c:v copy -c:s dvbsub -threads 2 -f mpegts " + Quote(source.string()));
  ASSERT_EQ(made.exitCode, 0) << "ffmpeg (package ffmpeg) is needed: " << made.err;
  const fs::path out = root / "out";
  const std::vector<Read> reads = ExtractText(source, out, "--srt --ocr-lang eng");
  ASSERT_EQ(reads.size(), 1u);
  const std::vector<std::string> cues = SrtCues(ReadFile(out / reads[0].folder / "subtitles.srt"));
  // FFmpeg's encoder leaves out the last line, which no display set clears.
  ASSERT_GE(cues.size(), known.size() - 1);
  ASSERT_LE(cues.size(), known.size());
  EXPECT_EQ(cues, std::vector<std::string>(known.begin(), known.begin() + cues.size()));
  EXPECT_FALSE(fs::exists(out / reads[0].folder / "subtitles.vtt"));
  fs::remove_all(root);
}

TEST(ToolOcrTest, AnUnknownOcrLanguageIsRefusedBeforeAnythingIsWritten) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path out = FreshFolder("ocr-lang") / "out";
  const ToolRun run = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                              Quote(out.string()) + " --text --ocr-lang xyz");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("--ocr-lang xyz: tesseract has no data for"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(out));
  const ToolRun alone = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                                Quote(out.string()) + " --ocr-lang deu");
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_NE(alone.err.find("--ocr-lang needs --text, --srt or --vtt"), std::string::npos);
  fs::remove_all(out.parent_path());
}

}  // namespace
}  // namespace velmora::testing
