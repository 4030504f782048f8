// Small things a user meets: language codes, counts, paths, help texts,
// sources that are not plain files, and what an earlier run left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dvbsub_writer.h"
#include "support/ts_writer.h"
#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kPcrPid = 0x101;
constexpr uint16_t kShownPid = 0x200;
constexpr uint16_t kSilentPid = 0x201;
constexpr int64_t kClock = 900000;

// One program without audio or video: PCRs every 40 ms for 3 s, PID 0x200
// ("eng") with one display set at 1 s and a page time-out of 60 s, PID 0x201
// ("fre") listed but silent.
Bytes OneSubtitleStream() {
  Bytes bytes;
  uint8_t cc[3] = {};
  Append(bytes, SectionPackets(0, MakePat(1, {{1, kPmtPid}}), cc[0]));
  Append(bytes,
         SectionPackets(kPmtPid,
                        MakePmt(1, kPcrPid,
                                {{0x06, kShownPid, SubtitlingDescriptor({{"eng", 0x10, 1, 1}})},
                                 {0x06, kSilentPid, SubtitlingDescriptor({{"fre", 0x10, 1, 1}})}}),
                        cc[1]));
  RegionComposition region;
  region.fill = true;
  region.width = 16;
  region.height = 4;
  region.levelOfCompatibility = 2;
  region.pixelCode4 = 1;
  const Bytes set = PesDataField(
      {PageCompositionSegment(1, 60, 0, 2, {{0, 100, 500}}),
       ClutDefinitionSegment(1, 0, 0, {{1, false, true, false, true, 235, 128, 128, 0}}),
       RegionCompositionSegment(1, region), EndOfDisplaySetSegment(1)});
  for (int64_t t = 0; t <= 3000; t += 40) {
    PacketOptions pcr;
    pcr.pcr = kClock + t * 90;
    pcr.adaptationOnly = true;
    uint8_t pcrCc = 0;
    Append(bytes, MakePacket(kPcrPid, pcrCc, {}, pcr));
    if (t == 800) {
      PesOptions pes;
      pes.streamId = 0xBD;
      pes.pts = kClock + 90000;
      Append(bytes, PesPackets(kShownPid, MakePes(set, pes), cc[2]));
    }
  }
  while (bytes.size() < 200000) Append(bytes, MakePacket(0x1FFF, 0, Bytes(184, 0xFF)));
  return bytes;
}

// One PID carrying two services as two subtitling entries: "eng" on page 1
// with a 16 pixel wide subtitle at 1 s, "deu" on page 2 with a 24 pixel wide
// one at 2 s; PCRs every 40 ms for 3 s.
Bytes TwoEntriesOnOnePid() {
  Bytes bytes;
  uint8_t cc[3] = {};
  Append(bytes, SectionPackets(0, MakePat(1, {{1, kPmtPid}}), cc[0]));
  Append(bytes, SectionPackets(
                    kPmtPid,
                    MakePmt(1, kPcrPid,
                            {{0x06, kShownPid,
                              SubtitlingDescriptor({{"eng", 0x10, 1, 1}, {"deu", 0x10, 2, 2}})}}),
                    cc[1]));
  for (int64_t t = 0; t <= 3000; t += 40) {
    PacketOptions pcr;
    pcr.pcr = kClock + t * 90;
    pcr.adaptationOnly = true;
    uint8_t pcrCc = 0;
    Append(bytes, MakePacket(kPcrPid, pcrCc, {}, pcr));
    if (t == 800 || t == 1800) {
      const uint16_t page = t == 800 ? 1 : 2;
      RegionComposition region;
      region.fill = true;
      region.width = static_cast<uint16_t>(8 + 8 * page);
      region.height = 4;
      region.levelOfCompatibility = 2;
      region.pixelCode4 = 1;
      PesOptions pes;
      pes.streamId = 0xBD;
      pes.pts = kClock + 90000 * page;
      Append(
          bytes,
          PesPackets(
              kShownPid,
              MakePes(PesDataField(
                          {PageCompositionSegment(page, 5, 0, 2, {{0, 100, 500}}),
                           ClutDefinitionSegment(page, 0, 0,
                                                 {{1, false, true, false, true, 235, 128, 128, 0}}),
                           RegionCompositionSegment(page, region), EndOfDisplaySetSegment(page)}),
                      pes),
              cc[2]));
    }
  }
  while (bytes.size() < 200000) Append(bytes, MakePacket(0x1FFF, 0, Bytes(184, 0xFF)));
  return bytes;
}

struct Extracted {
  ToolRun run;
  fs::path out;
};

Extracted ExtractOneSubtitle(const std::string& name, const std::string& options = "") {
  Extracted e;
  const fs::path root = FreshFolder(name);
  const fs::path source = root / "one.ts";
  WriteFile(source, OneSubtitleStream());
  e.out = root / "out";
  e.run = RunTool("extract " + Quote(source.string()) + " -o " + Quote(e.out.string()) + options);
  return e;
}

// Every subtitling entry of a PID is extracted, each into its own folder;
// --lang chooses among them.
TEST(ToolSmallFaultsTest, EverySubtitlingEntryOfAPidIsExtracted) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path root = FreshFolder("entries");
  WriteFile(root / "two.ts", TwoEntriesOnOnePid());
  struct Case {
    const char* options;
    std::vector<std::string> folders;
  } cases[] = {{"", {"pid512_deu_page2", "pid512_eng"}},
               {" --lang ger", {"pid512_deu_page2"}},
               {" --lang eng", {"pid512_eng"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const fs::path out = root / "out";
    const ToolRun run = RunTool("extract " + Quote((root / "two.ts").string()) + " -o " +
                                Quote(out.string()) + c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
      if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    }
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, c.folders);
    for (const std::string& folder : folders) {
      Json index;
      std::string error;
      ASSERT_TRUE(ParseJson(ReadFile(out / folder / "subtitles.json"), index, error));
      ASSERT_EQ(index["subtitles"].items.size(), 1u) << folder;
      const bool german = folder.find("deu") != std::string::npos;
      EXPECT_EQ(index["composition_page_id"].Int(), german ? 2 : 1);
      EXPECT_EQ(index["subtitles"][0]["width"].Int(), german ? 24 : 16);
      EXPECT_EQ(index["subtitles"][0]["start_ms"].Int(), german ? 2000 : 1000);
    }
  }
  fs::remove_all(root);
}

TEST(ToolSmallFaultsTest, OneSubtitleIsSingularAndASilentPidGetsNoEventList) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const Extracted e = ExtractOneSubtitle("singular");
  ASSERT_EQ(e.run.exitCode, 0) << e.run.err;
  EXPECT_NE(e.run.out.find("PID 512 (eng): 1 subtitle in "), std::string::npos) << e.run.out;
  EXPECT_NE(e.run.out.find("PID 513 (fre): 0 subtitles in "), std::string::npos) << e.run.out;
  EXPECT_NE(e.run.err.find("PID 513 displayed no subtitle"), std::string::npos) << e.run.err;
  EXPECT_TRUE(fs::exists(e.out / "pid512_eng" / "bdn.xml"));
  EXPECT_TRUE(fs::exists(e.out / "pid513_fre" / "subtitles.json"));
  EXPECT_FALSE(fs::exists(e.out / "pid513_fre" / "bdn.xml"));
  fs::remove_all(e.out.parent_path());
}

// The program has no audio or video, so times count from its first PCR (and
// the tool says so); its last subtitle, with 60 s to go, ends with the
// source's last clock reading at 3 s.
TEST(ToolSmallFaultsTest, TheLastSubtitleEndsWithTheSource) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const Extracted e = ExtractOneSubtitle("source-end");
  ASSERT_EQ(e.run.exitCode, 0) << e.run.err;
  EXPECT_NE(e.run.err.find("count from its first PCR"), std::string::npos) << e.run.err;
  Json index;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(e.out / "pid512_eng" / "subtitles.json"), index, error));
  ASSERT_EQ(index["subtitles"].items.size(), 1u);
  const Json& s = index["subtitles"][0];
  EXPECT_EQ(s["start_ms"].Int(), 1000);
  EXPECT_EQ(s["end_ms"].Int(), 3000);
  EXPECT_EQ(s["end_reason"].text, "end_of_source");
  fs::remove_all(e.out.parent_path());
}

TEST(ToolSmallFaultsTest, BibliographicAndTerminologyCodesMatch) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  for (const char* code : {"ger", "GER", "deu"}) {
    SCOPED_TRACE(code);
    const fs::path out = FreshFolder("lang") / "out";
    const ToolRun run = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                                Quote(out.string()) + " --lang " + code);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(out / "pid260_deu"));
    EXPECT_FALSE(fs::exists(out / "pid259_eng"));
    fs::remove_all(out.parent_path());
  }
}

TEST(ToolSmallFaultsTest, ATrailingSlashGivesOneSlashInPrintedPaths) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path out = FreshFolder("slash") / "out";
  const ToolRun run =
      RunTool("extract " + Quote(SamplePath().string()) + " -o " + Quote(out.string() + "//"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find("//"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(out.string() + "/pid259_eng"), std::string::npos) << run.out;
  fs::remove_all(out.parent_path());
}

TEST(ToolSmallFaultsTest, CommandHelpIsThatCommandsHelp) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const ToolRun probe = RunTool("probe --help");
  EXPECT_EQ(probe.exitCode, 0);
  EXPECT_EQ(probe.out.rfind("Usage: velmora probe", 0), 0u) << probe.out;
  EXPECT_EQ(probe.out.find("--ocr-lang"), std::string::npos);
  const ToolRun extract = RunTool("extract -h");
  EXPECT_EQ(extract.exitCode, 0);
  EXPECT_EQ(extract.out.rfind("Usage: velmora extract", 0), 0u) << extract.out;
  EXPECT_NE(extract.out.find("--time-origin"), std::string::npos);
}

TEST(ToolSmallFaultsTest, SampleGeneratorHelpWritesNoFile) {
  ASSERT_FALSE(SampleGeneratorPath().empty()) << "velmora_sample_generator is not in this build";
  const fs::path folder = FreshFolder("generator");
  for (const char* argument : {"--help", "-h"}) {
    const ToolRun run = RunCommand("cd " + Quote(folder.string()) + " && " +
                                   Quote(SampleGeneratorPath()) + " " + argument);
    EXPECT_EQ(run.exitCode, 0) << argument;
    EXPECT_NE(run.out.find("usage: velmora_sample_generator OUT.ts"), std::string::npos);
  }
  const ToolRun typo = RunCommand("cd " + Quote(folder.string()) + " && " +
                                  Quote(SampleGeneratorPath()) + " --hepl");
  EXPECT_EQ(typo.exitCode, 1);
  EXPECT_TRUE(fs::is_empty(folder)) << "a file named after an option was created";
  fs::remove_all(folder);
}

// Standard input ("-") is the library's host stream, read as it arrives with
// no copy; a pipe named by its path (/dev/stdin) is still copied into a
// temporary file first, which goes afterwards.
// probe and extract read standard input and a pipe named by path live; report
// copies a pipe into a temporary file, which goes at the end.
TEST(ToolSmallFaultsTest, StandardInputAndPipesAreReadLiveAndReportCopiesAPipe) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const std::string cat = "cat " + Quote(SamplePath().string());
  const ToolRun file = RunTool("probe --json " + Quote(SamplePath().string()));
  ASSERT_EQ(file.exitCode, 0) << file.err;
  const std::string fileCatalogue = file.out.substr(file.out.find("\"programs\""));
  for (const char* command : {"probe --json -", "probe --json /dev/stdin", "report /dev/stdin"}) {
    SCOPED_TRACE(command);
    const ToolRun run = RunToolFed(cat, command);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const bool report = std::string(command).rfind("report", 0) == 0;
    if (!report) {
      EXPECT_NE(run.out.find("\"program_number\": 1"), std::string::npos) << run.out;
      EXPECT_EQ(run.out.substr(run.out.find("\"programs\"")), fileCatalogue);
    }
    const bool copied =
        run.err.find("is not a seekable file: copying it into ") != std::string::npos;
    EXPECT_EQ(copied, report) << run.err;
    if (!copied) continue;
    const size_t at = run.err.find("copying it into ") + 16;
    const std::string copy = run.err.substr(at, run.err.find(' ', at) - at);
    EXPECT_FALSE(fs::exists(copy)) << copy << " was left behind";
  }
  const fs::path out = FreshFolder("stdin") / "out";
  const ToolRun run = RunToolFed(cat, "extract - -o " + Quote(out.string()));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(out / "pid259_eng" / "0004.png"));
  fs::remove_all(out.parent_path());
}

TEST(ToolSmallFaultsTest, APathOverTheLimitIsNamedTooLong) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  fs::path folder = FreshFolder("long");
  const fs::path root = folder;
  while (folder.string().size() < 280) folder /= std::string(60, 'd');
  fs::create_directories(folder);
  fs::copy_file(SamplePath(), folder / "sample.ts");
  const ToolRun run = RunTool("probe " + Quote((folder / "sample.ts").string()));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("characters long; the library opens paths of at most 260"),
            std::string::npos)
      << run.err;
  fs::remove_all(root);
}

// Bytes that are not UTF-8 in a POSIX name reach the file unchanged.
TEST(ToolSmallFaultsTest, AFileNameThatIsNotUtf8Opens) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path folder = FreshFolder("bytes");
  const fs::path source = folder / std::string("caf\xE9 \xFF\xC0\x80.ts");
  fs::copy_file(SamplePath(), source);
  const ToolRun run = RunTool("probe " + Quote(source.string()));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Programs: 1"), std::string::npos);
  // JSON stays UTF-8: the bytes of the name that are not become U+FFFD.
  const ToolRun json = RunTool("probe --json " + Quote(source.string()));
  EXPECT_EQ(json.exitCode, 0) << json.err;
  Json document;
  std::string error;
  ASSERT_TRUE(ParseJson(json.out, document, error)) << error;
  const std::string replaced = "\xEF\xBF\xBD";
  EXPECT_NE(json.out.find("caf" + replaced + " " + replaced + replaced + replaced + ".ts"),
            std::string::npos)
      << json.out;
  fs::remove_all(folder);
}

// A second run removes what the first left (its PNGs, indexes, scaled BDN
// images and the folder of a stream not extracted again) and nothing else; no
// temporary file stays.
TEST(ToolSmallFaultsTest, ASecondRunLeavesOnlyItsOwnFilesAndTheUsers) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path out = FreshFolder("rerun") / "out";
  ASSERT_EQ(
      RunTool("extract " + Quote(SamplePath().string()) + " -o " + Quote(out.string())).exitCode,
      0);
  WriteFile(out / "notes.txt", {'x'});
  WriteFile(out / "pid259_eng" / "0099.png", {'x'});
  WriteFile(out / "pid259_eng" / "mine.png", {'x'});
  WriteFile(out / "pid260_deu" / "0001.png.part", {'x'});
  // Scaled BDN images of a stream: all ours, so bdn/ goes; a user's file
  // keeps its bdn/.
  fs::create_directories(out / "pid260_deu" / "bdn");
  fs::create_directories(out / "pid259_eng" / "bdn");
  WriteFile(out / "pid260_deu" / "bdn" / "0001.png", {'x'});
  WriteFile(out / "pid259_eng" / "bdn" / "0002.png.part", {'x'});
  WriteFile(out / "pid259_eng" / "bdn" / "cover.jpg", {'x'});
  const ToolRun run = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                              Quote(out.string()) + " --lang eng");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(out / "notes.txt"));
  EXPECT_TRUE(fs::exists(out / "pid259_eng" / "mine.png"));
  EXPECT_FALSE(fs::exists(out / "pid259_eng" / "0099.png"));
  EXPECT_TRUE(fs::exists(out / "pid259_eng" / "bdn" / "cover.jpg"));
  EXPECT_FALSE(fs::exists(out / "pid259_eng" / "bdn" / "0002.png.part"));
  EXPECT_FALSE(fs::exists(out / "pid260_deu")) << "the first run's German folder stayed";
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
  fs::remove_all(out.parent_path());
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// On a terminal (script(1) gives the tool one) the bar is redrawn at most
// five times a second, not for every subtitle, and is wiped at the end.
TEST(ToolSmallFaultsTest, TheProgressBarRedrawsAtAMeasuredRate) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  ASSERT_EQ(RunCommand("command -v script").exitCode, 0) << "script (package bsdutils) is needed";
  // script needs a pseudo-terminal (/dev/ptmx and a devpts on /dev/pts).
  const ToolRun terminal = RunCommand("script -qfec tty /dev/null");
  ASSERT_TRUE(terminal.exitCode == 0 && terminal.out.find("/dev/") != std::string::npos)
      << "no pseudo-terminal could be opened (/dev/ptmx, /dev/pts): script said: " << terminal.out
      << terminal.err;
  const fs::path out = FreshFolder("bar") / "out";
  const std::string tool = Quote(ToolPath()) + " extract " +
                           Quote(TestdataPath("gst-sd-dvbsub.ts").string()) + " -o " +
                           Quote(out.string());
  const auto started = std::chrono::steady_clock::now();
  const ToolRun run = RunCommand("script -qfec " + Quote(tool) + " /dev/null");
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  ASSERT_EQ(run.exitCode, 0) << "output: " << run.out << "\nerrors: " << run.err;
  size_t draws = 0;
  for (size_t at = run.out.find("\r["); at != std::string::npos; at = run.out.find("\r[", at + 1)) {
    ++draws;
  }
  EXPECT_GE(draws, 1u) << "no bar on a terminal";
  // 42 subtitles: the old bar drew at least once for each.
  EXPECT_LE(draws, static_cast<size_t>(elapsed / 200 + 1))
      << draws << " draws in " << elapsed << " ms";
  fs::remove_all(out.parent_path());
}

}  // namespace
}  // namespace velmora::testing
