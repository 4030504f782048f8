// velmora probe and extract on teletext: the pages listed (announced and
// found), and each page's subtitles.srt, .vtt and .json, with --page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/teletext_writer.h"
#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Passed to BoxedRow to colour a row. Rows written without it are expected as white on black, so
// only "upper" yields a cyan span.
constexpr uint8_t kCyanCode = 0x06;

// Builds one transmission of a page. The page number is written as two hex digits after the
// magazine, so magazine 8 with 0x88 is page 888. Fields not set here keep the defaults of TtxPage.
TtxPage Page(int64_t timeMs, int magazine, int page, std::vector<TtxRowSpec> rows) {
  TtxPage p;
  p.timeMs = timeMs;
  p.magazine = magazine;
  p.page = page;
  p.rows = std::move(rows);
  return p;
}

// Page 888 (announced): two cues, the second on two rows in two colours;
// page 777 (only in the data): one cue. The program's time line starts at
// the first PCR, 100 ms before the first PES at 0 ms.
fs::path WriteTwoPageStream(const fs::path& folder) {
  // Not a subtitle page, so neither probe nor extract may list it: the tests expect exactly pages
  // 888 and 777.
  TtxPage start;
  start.page = 0xFF;
  start.bits.subtitle = false;
  start.terminate = false;
  // Page 888 sent again without rows takes the second cue off the screen. That cue therefore ends
  // at 5000 + 100 = 5100 ms.
  TtxPage clear = Page(5000, 8, 0x88, {});
  // Each new copy of a page ends the cue its previous copy began: 888 sent at 1000 and 3000 ms
  // gives a first cue from 1100 to 3100 ms. Changing a time here changes the expected values in
  // the tests below.
  auto fields = TeletextFields(
      {start, Page(1000, 8, 0x88, {{22, BoxedRow("first & <one>")}}),
       Page(1500, 7, 0x77, {{20, BoxedRow("seven")}}),
       Page(3000, 8, 0x88, {{20, BoxedRow("upper", kCyanCode)}, {22, BoxedRow("lower")}}), clear});
  // Page 777 is never sent again or cleared, so its cue lasts until this last field, at 7000 + 100
  // = 7100 ms.
  fields.push_back(
      {7000, TeletextDataField({TeletextHeader(1, 0xFF, 0, TtxHeaderBits{.subtitle = false})})});
  const fs::path path = folder / "teletext.ts";
  WriteFile(path, TeletextTransportStream(fields));
  return path;
}

class CliTeletext : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without the tool.
  // The folder must be made before the stream is written into it.
  void SetUp() override {
    ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is missing from this build";
    folder_ = FreshFolder("cli-teletext");
    source_ = WriteTwoPageStream(folder_);
  }
  fs::path folder_;
  fs::path source_;
};

TEST_F(CliTeletext, ProbeListsAnnouncedAndFoundPages) {
  const ToolRun text = RunTool("probe " + Quote(source_.string()));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // One search over all three lines also checks their order and that nothing stands between them.
  EXPECT_NE(text.out.find("Teletext subtitle pages: 2\n"
                          "  PID 257 page 888 [eng] subtitle, announced and found\n"
                          "  PID 257 page 777 [eng] subtitle, found\n"),
            std::string::npos)
      << text.out;

  const ToolRun json = RunTool("probe --json " + Quote(source_.string()));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  Json doc;
  std::string error;
  ASSERT_TRUE(ParseJson(json.out, doc, error)) << error;
  const Json& pages = doc["teletext_pages"];
  ASSERT_EQ(pages.items.size(), 2u);
  EXPECT_EQ(pages[0]["page"].text, "888");
  EXPECT_EQ(pages[0]["pid"].Int(), 257);
  EXPECT_EQ(pages[0]["type"].text, "subtitle");
  EXPECT_TRUE(pages[0]["announced"].boolean);
  EXPECT_TRUE(pages[0]["found"].boolean);
  // Sent at 1000 ms, counted from the PCR 100 ms earlier.
  EXPECT_EQ(pages[0]["first_found_ms"].Int(), 1100);
  EXPECT_EQ(pages[1]["page"].text, "777");
  EXPECT_FALSE(pages[1]["announced"].boolean);
  // The page found only in the data is still expected to carry a language.
  EXPECT_EQ(pages[1]["language"].text, "eng");
}

// Without teletext the JSON key must be absent altogether, not present with an empty list.
TEST_F(CliTeletext, ProbeOfAStreamWithoutTeletextHasNoPageList) {
  const ToolRun text = RunTool("probe " + Quote(SamplePath().string()));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out.find("Teletext"), std::string::npos);
  const ToolRun json = RunTool("probe --json " + Quote(SamplePath().string()));
  EXPECT_EQ(json.out.find("teletext_pages"), std::string::npos);
}

TEST_F(CliTeletext, ExtractWritesSrtVttAndJsonPerPage) {
  const fs::path out = folder_ / "out";
  const ToolRun run = RunTool("extract " + Quote(source_.string()) + " -o " + Quote(out.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("teletext PID 257 page 888 (eng): 2 cues"), std::string::npos) << run.out;
  // No audio or video: the times count from the first PCR (a warning says so).
  EXPECT_NE(run.err.find("first PCR"), std::string::npos) << run.err;
  const fs::path page = out / "ttx257_888_eng";
  // The whole file is compared, so an extra cue or a missing blank line fails too. SRT keeps & and
  // < as they are, unlike the VTT and HTML below.
  EXPECT_EQ(ReadFile(page / "subtitles.srt"),
            "1\n00:00:01,100 --> 00:00:03,100\nfirst & <one>\n\n"
            "2\n00:00:03,100 --> 00:00:05,100\nupper\nlower\n\n");
  const std::string vtt = ReadFile(page / "subtitles.vtt");
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(vtt.rfind("WEBVTT\n\nSTYLE\n::cue(.black) { color: #000000; }\n", 0), 0u) << vtt;
  EXPECT_NE(vtt.find("::cue(.bg_blue) { background-color: #0000ff; }\n"), std::string::npos);
  // The line position fits the row as a share of 25 rows: 22 / 25 is 88.0%. The next cue covers
  // rows 20 and 22 and is placed by the upper one, 20 / 25 or 80.0%.
  EXPECT_NE(vtt.find("1\n00:00:01.100 --> 00:00:03.100 line:88.0% align:center\n"
                     "<c.white.bg_black>first &amp; &lt;one&gt;</c>\n\n"),
            std::string::npos)
      << vtt;
  EXPECT_NE(vtt.find("2\n00:00:03.100 --> 00:00:05.100 line:80.0% align:center\n"
                     "<c.cyan.bg_black>upper</c>\n<c.white.bg_black>lower</c>\n\n"),
            std::string::npos)
      << vtt;

  Json doc;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(page / "subtitles.json"), doc, error)) << error;
  EXPECT_EQ(doc["schema"].text, "velmora-teletext/1");
  EXPECT_EQ(doc["page"].text, "888");
  EXPECT_EQ(doc["origin"].text, "announced and found");
  const Json& cues = doc["cues"];
  ASSERT_EQ(cues.items.size(), 2u);
  EXPECT_EQ(cues[0]["start_ms"].Int(), 1100);
  EXPECT_EQ(cues[0]["end_ms"].Int(), 3100);
  // The pts stays on the stream's own 90 kHz clock: 90000 for the first PES plus 1000 ms of 90
  // ticks, 180000. It is not shifted by the 100 ms that start_ms includes.
  EXPECT_EQ(cues[0]["pts"].Int(), 90000 + 90 * 1000);
  EXPECT_EQ(cues[1]["lines"][1].text, "lower");
  const Json& upper = cues[1]["spans"][0];
  EXPECT_EQ(upper["row"].Int(), 20);
  EXPECT_EQ(upper["colour"].text, "cyan");
  EXPECT_EQ(upper["text"].text, "upper");
  EXPECT_FALSE(upper["double_height"].boolean);

  EXPECT_EQ(ReadFile(out / "ttx257_777_eng" / "subtitles.srt"),
            "1\n00:00:01,600 --> 00:00:07,100\nseven\n\n");
  const std::string html = ReadFile(out / "index.html");
  EXPECT_NE(html.find("<section class=\"teletext\">"), std::string::npos);
  EXPECT_NE(html.find("Teletext PID 257 page 888 (eng), 2 cues"), std::string::npos);
  EXPECT_NE(html.find("first &amp; &lt;one&gt;"), std::string::npos);
}

TEST_F(CliTeletext, PageChoosesAndARunRemovesTheLastOnesFolders) {
  const fs::path out = folder_ / "out";
  ASSERT_EQ(RunTool("extract " + Quote(source_.string()) + " -o " + Quote(out.string())).exitCode,
            0);
  // Proves the first run made the folder; otherwise its absence after the second run would show
  // nothing.
  ASSERT_TRUE(fs::exists(out / "ttx257_888_eng"));
  const ToolRun run =
      RunTool("extract " + Quote(source_.string()) + " -o " + Quote(out.string()) + " --page 777");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(out / "ttx257_888_eng"));
  EXPECT_TRUE(fs::exists(out / "ttx257_777_eng" / "subtitles.vtt"));
}

// Standard input is read once: its analysis lists the announced page only,
// and a page found later gets its folder as its first cue comes.
TEST_F(CliTeletext, StandardInputWritesPagesAsTheyAreMet) {
  const fs::path out = folder_ / "out";
  const ToolRun run =
      RunToolFed("cat " + Quote(source_.string()), "extract - -o " + Quote(out.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(out / "ttx257_888_eng" / "subtitles.srt"),
            "1\n00:00:01,100 --> 00:00:03,100\nfirst & <one>\n\n"
            "2\n00:00:03,100 --> 00:00:05,100\nupper\nlower\n\n");
  EXPECT_EQ(ReadFile(out / "ttx257_777_eng" / "subtitles.srt"),
            "1\n00:00:01,600 --> 00:00:07,100\nseven\n\n");
  // Page 777 is not announced, so it is unknown when the run starts, yet choosing it must succeed.
  // The output folder is reused, so the 888 folder of the run above must also go.
  const ToolRun chosen = RunToolFed("cat " + Quote(source_.string()),
                                    "extract - -o " + Quote(out.string()) + " --page 777");
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_FALSE(fs::exists(out / "ttx257_888_eng"));
  EXPECT_TRUE(fs::exists(out / "ttx257_777_eng" / "subtitles.json"));
}

// Two separate failures: 100 is a valid page number that this stream lacks, while 988 is out of
// range because its magazine digit is above 8.
TEST_F(CliTeletext, PageErrors) {
  const fs::path out = folder_ / "out";
  const ToolRun missing =
      RunTool("extract " + Quote(source_.string()) + " -o " + Quote(out.string()) + " --page 100");
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.err.find("no teletext subtitle page matches --page"), std::string::npos)
      << missing.err;
  // The message must also name the pages that could have been chosen, with their PID.
  EXPECT_NE(missing.err.find("PID 257 page 888, 257 page 777"), std::string::npos) << missing.err;
  const ToolRun bad =
      RunTool("extract " + Quote(source_.string()) + " -o " + Quote(out.string()) + " --page 988");
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("--page wants a teletext page from 100 to 8FF"), std::string::npos)
      << bad.err;
}

}  // namespace
}  // namespace velmora::testing
