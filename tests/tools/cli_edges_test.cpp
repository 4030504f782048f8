// The tool's edges, tried with hostile and careless input: names in every DVB
// character table, file names with control bytes, credentials in URLs, links
// in the output folder, interrupts, and offsets that push subtitles before 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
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
constexpr uint16_t kSubtitlePid = 0x200;
constexpr int64_t kClock = 900000;

Bytes Text(std::initializer_list<int> bytes) {
  Bytes out;
  for (const int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One program without audio or video, an SDT naming its service, and PID
// 0x200 ("eng") with `count` display sets, one every 200 ms from 1 s, each
// shown until the next (the last for its 1 s page time-out); PCRs every 40 ms.
Bytes SubtitleStream(const std::string& provider, const std::string& name, int count = 1) {
  Bytes bytes;
  uint8_t cc[4] = {};
  Append(bytes, SectionPackets(0, MakePat(1, {{1, kPmtPid}}), cc[0]));
  Append(bytes, SectionPackets(
                    kPmtPid,
                    MakePmt(1, kPcrPid,
                            {{0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, 1, 1}})}}),
                    cc[1]));
  Append(bytes, SectionPackets(0x11, MakeSdt(1, 1, {{1, provider, name}}), cc[3]));
  const int64_t end = 1000 + 200 * count + 1000;
  for (int64_t t = 0; t <= end; t += 40) {
    PacketOptions pcr;
    pcr.pcr = kClock + t * 90;
    pcr.adaptationOnly = true;
    uint8_t pcrCc = 0;
    Append(bytes, MakePacket(kPcrPid, pcrCc, {}, pcr));
    const int64_t k = (t - 800) / 200;
    if (t >= 800 && (t - 800) % 200 == 0 && k < count) {
      RegionComposition region;
      region.fill = true;
      region.width = static_cast<uint16_t>(16 + 8 * (k % 8));
      region.height = 4;
      region.levelOfCompatibility = 2;
      region.pixelCode4 = 1;
      PesOptions pes;
      pes.streamId = 0xBD;
      pes.pts = kClock + 90000 + k * 200 * 90;
      const Bytes set = PesDataField(
          {PageCompositionSegment(1, 1, static_cast<uint8_t>(k & 15), 2, {{0, 100, 500}}),
           ClutDefinitionSegment(1, 0, 0, {{1, false, true, false, true, 235, 128, 128, 0}}),
           RegionCompositionSegment(1, region), EndOfDisplaySetSegment(1)});
      Append(bytes, PesPackets(kSubtitlePid, MakePes(set, pes), cc[2]));
    }
  }
  while (bytes.size() < 200000) Append(bytes, MakePacket(0x1FFF, 0, Bytes(184, 0xFF)));
  return bytes;
}

struct NameCase {
  const char* description;
  Bytes raw;
  const char* utf8;
};

class ServiceNameTest : public ::testing::TestWithParam<NameCase> {};

// EN 300 468 Annex A: each selector's table, read to UTF-8 in probe's JSON and text.
TEST_P(ServiceNameTest, IsDecodedToUtf8) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const NameCase& c = GetParam();
  const fs::path root = FreshFolder(std::string("name-") + c.description);
  WriteFile(root / "named.ts", SubtitleStream("Provider", AsString(c.raw)));
  const ToolRun run = RunTool("probe --json " + Quote((root / "named.ts").string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Json json;
  std::string error;
  ASSERT_TRUE(ParseJson(run.out, json, error)) << error;
  ASSERT_EQ(json["services"].items.size(), 1u) << run.out;
  EXPECT_EQ(json["services"][0]["name"].text, c.utf8);
  EXPECT_EQ(json["services"][0]["provider"].text, "Provider");
  const ToolRun text = RunTool("probe " + Quote((root / "named.ts").string()));
  EXPECT_NE(text.out.find(std::string("name \"") + c.utf8 + "\""), std::string::npos) << text.out;
  fs::remove_all(root);
}

const NameCase kNames[] = {
    {"Table00Ascii", Text({'B', 'B', 'C', ' ', 'O', 'n', 'e'}), "BBC One"},
    {"Table00Diacritic", Text({'C', 'a', 'f', 0xC2, 'e'}), "Caf\xC3\xA9"},
    {"Iso8859_5", Text({0x01, 0xBF, 0xD5, 0xE0, 0xD2, 0xEB, 0xD9}),
     "\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9"},
    {"Iso8859_7", Text({0x03, 0xC5, 0xD1, 0xD4}), "\xCE\x95\xCE\xA1\xCE\xA4"},
    {"Iso8859_9", Text({0x05, 'T', 'R', 'T', ' ', 0xDE, 'a', 'n'}),
     "TRT \xC5\x9E"
     "an"},
    {"Iso8859_15", Text({0x0B, 'E', 'u', 'r', 'o', 0xA4}), "Euro\xE2\x82\xAC"},
    {"ThreeByte8859_1", Text({0x10, 0x00, 0x01, 'T', 'V', ' ', 'M', 0xFC, 'n', 'c', 'h', 'e', 'n'}),
     "TV M\xC3\xBCnchen"},
    {"ThreeByte8859_2", Text({0x10, 0x00, 0x02, 0xA3, 0xF3, 'd', 0xBF}),
     "\xC5\x81\xC3\xB3"
     "d\xC5\xBC"},
    {"ThreeByte8859_15", Text({0x10, 0x00, 0x0F, 0xA4, '1'}),
     "\xE2\x82\xAC"
     "1"},
    {"Ucs2", Text({0x11, 0x00, 'A', 0x04, 0x1F, 0x30, 0x42}), "A\xD0\x9F\xE3\x81\x82"},
    {"Ksx1001", Text({0x12, 0xC7, 0xD1}), "\xED\x95\x9C"},
    {"Gb2312", Text({0x13, 0xD6, 0xD0, 0xCE, 0xC4}), "\xE4\xB8\xAD\xE6\x96\x87"},
    {"Big5SubsetOf10646", Text({0x14, 0x4E, 0x2D, 0x65, 0x87}), "\xE4\xB8\xAD\xE6\x96\x87"},
    {"Utf8", Text({0x15, 'S', 0xC3, 0xA9, 'r', 'i', 'e'}), "S\xC3\xA9rie"},
    {"EmphasisAndLineBreak", Text({0x86, 'N', 'e', 'w', 's', 0x87, 0x8A, '2', '4'}), "News 24"},
    {"Ucs2ControlCodes", Text({0x11, 0xE0, 0x86, 0x00, 'A', 0xE0, 0x87, 0xE0, 0x8A, 0x00, 'B'}),
     "A B"},
    {"EncodingTypeId", Text({0x1F, 0x01, 0x12, 0x34}),
     "(text of encoding_type_id 0x01, not decoded)"},
};

INSTANTIATE_TEST_SUITE_P(Selectors, ServiceNameTest, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& each) {
                           return std::string(each.param.description);
                         });

// Whether text is valid UTF-8 holding no control character but line breaks.
bool CleanUtf8(const std::string& text, std::string& why) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\n') || lead == 0x7F) {
        why = "control byte " + std::to_string(lead) + " at " + std::to_string(i);
        return false;
      }
      ++i;
      continue;
    }
    const size_t length = (lead & 0xE0) == 0xC0   ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!valid || (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
      why = "not UTF-8 (or a C1 control) at " + std::to_string(i);
      return false;
    }
    i += length;
  }
  return true;
}

// A file name with control bytes and a byte that is not UTF-8: index.html
// (declared UTF-8) stays valid and shows the bytes escaped, and so do the
// tool's lines on the terminal.
TEST(ToolEdgesTest, ControlBytesInFileNamesAreEscaped) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path root = FreshFolder("control");
  const std::string name = std::string("a\x01") + "b\x1B[31mc\xFF.ts";
  WriteFile(root / name, SubtitleStream("P", "N"));
  const fs::path out = root / ("out\x1B[2J");
  const ToolRun run = RunTool("extract " + Quote((root / name).string()) + " -o " +
                              Quote(out.string()) + " --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string why;
  const std::string html = ReadFile(out / "index.html");
  EXPECT_TRUE(CleanUtf8(html, why)) << why;
  EXPECT_NE(html.find("a\\x01b\\x1B[31mc\\xFF.ts"), std::string::npos) << html.substr(0, 400);
  EXPECT_TRUE(CleanUtf8(run.out, why)) << why << ": " << run.out;
  EXPECT_NE(run.out.find("out\\x1B[2J"), std::string::npos) << run.out;
  const ToolRun missing = RunTool("probe " + Quote((root / ("gone" + name)).string()));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(CleanUtf8(missing.err, why)) << why << ": " << missing.err;
  EXPECT_NE(missing.err.find("gonea\\x01b\\x1B[31mc\\xFF.ts: no such file"), std::string::npos)
      << missing.err;
  fs::remove_all(root);
}

// Credentials in an http:// URL are refused, and the error line names the
// source without its password.
TEST(ToolEdgesTest, AnHttpPasswordIsNeverEchoed) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  for (const char* url :
       {"http://user:s3cr3t@host/a", "http://user:s3cr3t@host:8080/a?b=c", "http://s3cr3t@host/"}) {
    for (const char* command : {"probe ", "extract -o out "}) {
      const ToolRun run = RunTool(std::string(command) + Quote(url));
      EXPECT_EQ(run.exitCode, 2) << url << ": " << run.err;
      EXPECT_NE(run.err.find("--user"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("s3cr3t"), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find("s3cr3t"), std::string::npos) << run.out;
    }
  }
  const fs::path root = FreshFolder("password");
  const ToolRun manifest = RunTool("extract -o " + Quote((root / "out").string()) +
                                   " --manifest 'http://user:s3cr3t@host/a'");
  EXPECT_EQ(manifest.exitCode, 2) << manifest.err;
  ASSERT_TRUE(fs::exists(root / "out" / "manifest.json")) << manifest.err;
  EXPECT_EQ(ReadFile(root / "out" / "manifest.json").find("s3cr3t"), std::string::npos);
  fs::remove_all(root);
}

// Every option the tool takes is in velmora --help, in its command's help and
// in the synopsis of docs/cli.md.
TEST(ToolEdgesTest, HelpAndSynopsisListEveryOption) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  struct Option {
    const char* name;
    const char* synopsis;  // as the synopsis writes it
    bool probe, extract;
  };
  const Option options[] = {
      {"--json", "--json", true, false},
      {"--output", "-o DIR", false, true},
      {"--pid", "--pid", false, true},
      {"--lang", "--lang", false, true},
      {"--text", "--text", false, true},
      {"--srt", "--srt", false, true},
      {"--vtt", "--vtt", false, true},
      {"--ocr-lang", "--ocr-lang", false, true},
      {"--time-origin", "--time-origin", false, true},
      {"--offset", "--offset", false, true},
      {"--greyscale", "--greyscale", false, true},
      {"--contrast", "--contrast", false, true},
      {"--quiet", "--quiet", false, true},
      {"--manifest", "--manifest", false, true},
      {"--for", "--for", false, true},
      {"--wait", "--wait", true, true},
      {"--user", "--user", true, true},
      {"--debug", "--debug", true, true},
      {"--help", "--help", true, true},
      {"--version", "--version", false, false},
  };
  const std::string top = RunTool("--help").out;
  const std::string probe = RunTool("probe --help").out;
  const std::string extract = RunTool("extract --help").out;
  const std::string doc = ReadFile(fs::path(VELMORA_SOURCE_DIR) / "docs" / "cli.md");
  const size_t usage = doc.find("## Usage");
  ASSERT_NE(usage, std::string::npos);
  const std::string synopsis = doc.substr(usage, doc.find("| Option |", usage) - usage);
  for (const Option& option : options) {
    EXPECT_NE(top.find(option.name), std::string::npos) << "velmora --help lacks " << option.name;
    if (option.probe) {
      EXPECT_NE(probe.find(option.name), std::string::npos) << "probe --help lacks " << option.name;
    }
    if (option.extract) {
      EXPECT_NE(extract.find(option.name), std::string::npos)
          << "extract --help lacks " << option.name;
    }
    EXPECT_NE(synopsis.find(option.synopsis), std::string::npos)
        << "docs/cli.md's synopsis lacks " << option.synopsis;
  }
}

// -o=DIR is -o DIR; a folder beginning with '-' is a forgotten value.
TEST(ToolEdgesTest, OutputFolderForms) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path root = FreshFolder("forms");
  const ToolRun equals = RunCommand("cd " + Quote(root.string()) + " && " + Quote(ToolPath()) +
                                    " extract " + Quote(SamplePath().string()) + " -o=out --quiet");
  EXPECT_EQ(equals.exitCode, 0) << equals.err;
  EXPECT_TRUE(fs::exists(root / "out" / "index.html"));
  for (const char* form : {"-o --quiet", "-o=-x", "--output=--lang"}) {
    const ToolRun run = RunCommand("cd " + Quote(root.string()) + " && " + Quote(ToolPath()) +
                                   " extract " + Quote(SamplePath().string()) + " " + form);
    EXPECT_EQ(run.exitCode, 1) << form;
    EXPECT_NE(run.err.find("begins with '-'"), std::string::npos) << form << ": " << run.err;
  }
  const ToolRun dotted =
      RunCommand("cd " + Quote(root.string()) + " && " + Quote(ToolPath()) + " extract " +
                 Quote(SamplePath().string()) + " -o ./-x --quiet");
  EXPECT_EQ(dotted.exitCode, 0) << dotted.err;
  EXPECT_TRUE(fs::exists(root / "-x" / "index.html"));
  fs::remove_all(root);
}

// Every file below a folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end;
       it.increment(code)) {
    const std::string name = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      files[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      files[name] = ReadFile(it->path());
    } else {
      files[name] = "folder";
    }
  }
  return files;
}

// A symbolic link where extract writes never takes the writing out of -o: a
// linked stream folder or bdn/ is refused before anything changes, and a link
// in place of a file is replaced, never written through.
TEST(ToolEdgesTest, LinksInTheOutputFolderAreNotWrittenThrough) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path root = FreshFolder("links");
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  WriteFile(elsewhere / "0001.png", {'m', 'i', 'n', 'e'});
  WriteFile(elsewhere / "bdn.xml", {'m', 'i', 'n', 'e'});
  const std::string extract = "extract " + Quote(SamplePath().string()) + " -o " +
                              Quote((root / "out").string()) + " --quiet --lang eng";
  for (const char* linked : {"pid259_eng", "pid259_eng/bdn"}) {
    SCOPED_TRACE(linked);
    fs::remove_all(root / "out");
    fs::create_directories(root / "out" / "pid259_eng");
    WriteFile(root / "out" / "index.html", {'o', 'l', 'd'});
    fs::remove(root / "out" / linked);
    fs::create_directory_symlink(elsewhere, root / "out" / linked);
    const std::map<std::string, std::string> before = Tree(root);
    const ToolRun run = RunTool(extract);
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_NE(run.err.find("is a symbolic link"), std::string::npos) << run.err;
    EXPECT_EQ(Tree(root), before) << "a refused run changed files";
  }
  fs::remove_all(root / "out");
  fs::create_directories(root / "out" / "pid259_eng");
  for (const char* name : {"0001.png", "0002.png.part", "subtitles.json.part", "bdn.xml"}) {
    fs::create_symlink(elsewhere / "0001.png", root / "out" / "pid259_eng" / name);
  }
  fs::create_symlink(elsewhere / "bdn.xml", root / "out" / "index.html.part");
  const ToolRun run = RunTool(extract);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(elsewhere / "0001.png"), "mine");
  EXPECT_EQ(ReadFile(elsewhere / "bdn.xml"), "mine");
  for (const auto& [name, bytes] : Tree(root / "out")) {
    EXPECT_NE(bytes.rfind("-> ", 0), 0u) << name << " is still a link";
    EXPECT_NE(fs::path(name).extension(), ".part") << name;
  }
  uint32_t width = 0, height = 0;
  EXPECT_TRUE(ReadPngSize(root / "out" / "pid259_eng" / "0002.png", width, height));
  fs::remove_all(root);
}

// index.html taken by a folder: refused before anything is written, no
// stream index renamed into place and no .part left.
TEST(ToolEdgesTest, AnIndexNameTakenByAFolderChangesNothing) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  for (const char* taken : {"index.html", "pid259_eng/subtitles.json", "pid260_deu/bdn.xml"}) {
    SCOPED_TRACE(taken);
    const fs::path root = FreshFolder("taken");
    fs::create_directories(root / "out" / taken);
    const std::map<std::string, std::string> before = Tree(root);
    const ToolRun run = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                                Quote((root / "out").string()) + " --quiet");
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_NE(run.err.find(std::string(taken) + " is a folder"), std::string::npos) << run.err;
    EXPECT_EQ(Tree(root), before);
    fs::remove_all(root);
  }
}

// /dev/null and an empty standard input (read as it comes, as "-"): the error
// names them, not the temporary copy a device is read through.
TEST(ToolEdgesTest, EmptySourcesAreNamedAsGiven) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path root = FreshFolder("empty");
  WriteFile(root / "empty.ts", {});
  struct Case {
    std::string arguments, named;
  } cases[] = {{"probe /dev/null", "/dev/null: is empty"},
               {"probe -", "-: "},
               {"extract - -o " + Quote((root / "out").string()), "-: "},
               {"probe " + Quote((root / "empty.ts").string()),
                (root / "empty.ts").string() + ": is empty"}};
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(run.exitCode, 3) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find("velmora: error: " + c.named), std::string::npos)
        << c.arguments << ": " << run.err;
    EXPECT_EQ(run.err.find("error: " + (fs::temp_directory_path() / "velmora-source-").string()),
              std::string::npos)
        << run.err;
  }
  fs::remove_all(root);
}

// --offset pushing a subtitle wholly before 0: it is left out and counted,
// never written as an SRT cue or BDN event of no length.
TEST(ToolEdgesTest, SubtitlesWhollyBeforeZeroAreLeftOutAndCounted) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path root = FreshFolder("before-zero");
  // The sample's English subtitles run 0.7-2.7 s, 3.7-5.7 s, ...: -3200 puts
  // the first wholly before 0, the second from 0.5 s.
  const ToolRun run = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                              Quote((root / "out").string()) + " --quiet --offset -3200");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("PID 259 (eng): 3 subtitles in " + (root / "out").string() +
                         "/pid259_eng (1 before time 0 left out)"),
            std::string::npos)
      << run.out;
  Json json;
  std::string error;
  ASSERT_TRUE(ParseJson(ReadFile(root / "out" / "pid259_eng" / "subtitles.json"), json, error));
  ASSERT_EQ(json["count"].Int(), 3);
  EXPECT_EQ(json["subtitles"][0]["start_ms"].Int(), 500);
  EXPECT_EQ(json["subtitles"][0]["file"].text, "0001.png");
  EXPECT_FALSE(fs::exists(root / "out" / "pid259_eng" / "0004.png"));
  const std::string bdn = ReadFile(root / "out" / "pid259_eng" / "bdn.xml");
  EXPECT_NE(bdn.find("NumberofEvents=\"3\""), std::string::npos) << bdn;
  EXPECT_EQ(bdn.find("InTC=\"00:00:00:00\" OutTC=\"00:00:00:00\""), std::string::npos) << bdn;
  const ToolRun all = RunTool("extract " + Quote(SamplePath().string()) + " -o " +
                              Quote((root / "all").string()) + " --quiet --offset -60000");
  EXPECT_EQ(all.exitCode, 5);
  EXPECT_NE(all.err.find("lies before time 0 with --offset -60000"), std::string::npos) << all.err;
  fs::remove_all(root);
}

// SIGINT or SIGTERM during extract of a file: the run ends at once with status
// 11, and subtitles.json, bdn.xml, subtitles.sup and index.html are complete
// for the images written, each of which is whole. The signal is sent as soon
// as the first image is on disk; the stream is long enough (10000 subtitles, 1.5 s of work)
// that the run is still going then.
TEST(ToolEdgesTest, AnInterruptedFileExtractionLeavesCompleteIndexes) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path root = FreshFolder("interrupt");
  constexpr int kCount = 10000;
  WriteFile(root / "long.ts", SubtitleStream("P", "N", kCount));
  for (const char* signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    const fs::path out = root / (std::string("out-") + signal);
    const std::string first = (out / "pid512_eng" / "0001.png").string();
    const ToolRun run = RunCommand(
        Quote(ToolPath()) + " extract " + Quote((root / "long.ts").string()) + " -o " +
        Quote(out.string()) + " --quiet &\nx=$!\nfor i in $(seq 2000); do [ -e " + Quote(first) +
        " ] && break; sleep 0.005; done\nkill -" + signal + " $x\nwait $x");
    ASSERT_EQ(run.exitCode, 11) << run.out << run.err;
    EXPECT_NE(run.err.find("interrupted: the indexes in"), std::string::npos) << run.err;
    Json json;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(out / "pid512_eng" / "subtitles.json"), json, error)) << error;
    const int64_t count = json["count"].Int();
    EXPECT_GE(count, 1);
    EXPECT_LT(count, kCount) << "the run ended before the interrupt";
    ASSERT_EQ(static_cast<int64_t>(json["subtitles"].items.size()), count);
    for (const Json& subtitle : json["subtitles"].items) {
      uint32_t width = 0, height = 0;
      EXPECT_TRUE(ReadPngSize(out / "pid512_eng" / subtitle["file"].text, width, height))
          << subtitle["file"].text;
    }
    char next[16];
    std::snprintf(next, sizeof next, "%04d.png", static_cast<int>(count + 1));
    EXPECT_FALSE(fs::exists(out / "pid512_eng" / next)) << "an image the index does not name";
    const std::string bdn = ReadFile(out / "pid512_eng" / "bdn.xml");
    EXPECT_NE(bdn.find("NumberofEvents=\"" + std::to_string(count) + "\""), std::string::npos);
    std::string why;
    EXPECT_TRUE(CheckXmlWellFormed(bdn, why)) << why;
    EXPECT_GT(fs::file_size(out / "pid512_eng" / "subtitles.sup"), 0u);
    EXPECT_NE(ReadFile(out / "index.html").find("</html>"), std::string::npos);
    for (const auto& [name, bytes] : Tree(out)) {
      EXPECT_NE(fs::path(name).extension(), ".part") << name;
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmora::testing
