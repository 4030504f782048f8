// Error paths of the velmora tool: every bad input gives one line naming the
// problem, its own exit status, and no index in the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Runs the velmora tool as a child process on bad command lines and bad sources, and compares its
// exit status and both output streams with what is expected. Each row of kCases holds a function
// that builds the arguments. The parameterised test first makes a scratch folder, then calls that
// function, which may write a source file there, and only then starts the tool. The statuses form
// groups: 1 for command line mistakes, 2 for a source that is absent or a folder, 3 for no
// transport stream, 5 for no subtitle stream to extract and 6 for the output folder. Two plain
// tests add status 4, an incomplete analysis, and status 0.
struct ErrorCase {
  // Serves as the test name suffix and as the scratch folder name too, so it must be unique among
  // the rows and made of letters and digits, as GoogleTest demands of parameter names.
  const char* description;
  // Builds the arguments; folder is a fresh scratch folder, out a fresh output folder path.
  std::function<std::string(const fs::path& folder, const fs::path& out)> arguments;
  int exitCode;
  const char* message;  // must appear in the error line
  // Rows that leave this out get false; a row that sets it fails, rather than skips, when the test
  // stream is absent.
  bool needsTestdata = false;
};

// A file without a single sync byte, long enough for the sync search.
fs::path NoSyncFile(const fs::path& folder) {
  std::vector<uint8_t> bytes(400000);
  // The remainder keeps each byte between 0 and 0x3F (3, 10, 17 and so on), so the sync byte 0x47
  // cannot occur anywhere.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 3) % 0x40);
  WriteFile(folder / "noise.ts", bytes);
  return folder / "noise.ts";
}

// One sync byte and less than a packet after it.
fs::path TruncatedFile(const fs::path& folder) {
  // A transport stream packet is 188 bytes, so 150 bytes hold a sync byte but no second one at
  // packet distance to confirm it.
  std::vector<uint8_t> bytes(150, 0xFF);
  bytes[0] = 0x47;
  WriteFile(folder / "truncated.ts", bytes);
  return folder / "truncated.ts";
}

// Fifty null packets: in sync, but without a single table.
fs::path NullPacketFile(const fs::path& folder) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 50; ++i) {
    // PID 0x1FFF marks a null packet. The low four bits of the last byte are the continuity
    // counter, which wraps after 15: packet 17 gets 0x11. The 4 header bytes and 184 filler bytes
    // make exactly 188, which keeps the next 0x47 in step.
    const uint8_t header[4] = {0x47, 0x1F, 0xFF, static_cast<uint8_t>(0x10 | (i & 15))};
    bytes.insert(bytes.end(), header, header + 4);
    bytes.insert(bytes.end(), 184, 0xFF);
  }
  WriteFile(folder / "null.ts", bytes);
  return folder / "null.ts";
}

std::string Sample() { return Quote(SamplePath().string()); }

// Rows are filled by position, so the order of the ErrorCase fields matters. Paths are looked up
// and files written inside the lambdas, hence when a test runs and not while this table is being
// initialised.
const ErrorCase kCases[] = {
    {"NoCommand", [](const fs::path&, const fs::path&) { return std::string(); }, 1,
     "no command given"},
    {"UnknownCommand", [](const fs::path&, const fs::path&) { return "list " + Sample(); }, 1,
     "unknown command \"list\""},
    {"UnknownOption",
     [](const fs::path&, const fs::path&) { return "probe --frobnicate " + Sample(); }, 1,
     "unknown option --frobnicate"},
    {"ProbeWithoutSource", [](const fs::path&, const fs::path&) { return std::string("probe"); }, 1,
     "no SOURCE file given"},
    {"ExtractWithoutOutput", [](const fs::path&, const fs::path&) { return "extract " + Sample(); },
     1, "needs an output folder"},
    {"PidOutOfRange",
     [](const fs::path&, const fs::path& out) {
       // 8192 is the first value that does not fit the 13 bits of a PID. Compare the row with
       // 8000, which is a valid PID that the sample does not carry and so ends with status 5
       // instead of 1.
       return "extract " + Sample() + " -o " + Quote(out.string()) + " --pid 8192";
     },
     1, "--pid wants a PID from 0 to 8191"},
    {"ContrastOutOfRange",
     [](const fs::path&, const fs::path& out) {
       return "extract " + Sample() + " -o " + Quote(out.string()) + " --contrast 256";
     },
     1, "--contrast wants a level"},
    {"LanguageNotThreeLetters",
     [](const fs::path&, const fs::path& out) {
       return "extract " + Sample() + " -o " + Quote(out.string()) + " --lang en";
     },
     1, "--lang wants a three-letter"},
    {"MissingFile",
     [](const fs::path& folder, const fs::path&) {
       // Nothing creates absent.ts, and the folder is fresh, so the path is sure to be missing.
       return "probe " + Quote((folder / "absent.ts").string());
     },
     2, "absent.ts: no such file"},
    {"FolderAsSource",
     [](const fs::path& folder, const fs::path&) { return "probe " + Quote(folder.string()); }, 2,
     "is a folder"},
    {"NotTransportStream",
     [](const fs::path& folder, const fs::path&) {
       return "probe " + Quote(NoSyncFile(folder).string());
     },
     3, "not an MPEG-2 transport stream (E_VELMORA_NOSYNC"},
    {"NotTransportStreamExtract",
     [](const fs::path& folder, const fs::path& out) {
       return "extract " + Quote(NoSyncFile(folder).string()) + " -o " + Quote(out.string());
     },
     3, "E_VELMORA_NOSYNC"},
    {"TruncatedPacket",
     [](const fs::path& folder, const fs::path&) {
       return "probe " + Quote(TruncatedFile(folder).string());
     },
     3, "truncated.ts: not an MPEG-2 transport stream"},
    {"NoTablesToExtractFrom",
     [](const fs::path& folder, const fs::path& out) {
       return "extract " + Quote(NullPacketFile(folder).string()) + " -o " + Quote(out.string());
     },
     5, "null.ts: has no DVB subtitle stream"},
    {"NoMatchingPid",
     [](const fs::path&, const fs::path& out) {
       return "extract " + Sample() + " -o " + Quote(out.string()) + " --pid 8000";
     },
     5, "no DVB subtitle stream matches"},
    {"NoMatchingLanguage",
     [](const fs::path&, const fs::path& out) {
       return "extract " + Sample() + " -o " + Quote(out.string()) + " --lang fra";
     },
     5, "no DVB subtitle stream matches"},
    {"StreamWithoutSubtitles",
     [](const fs::path&, const fs::path& out) {
       return "extract " + Quote(TestdataPath("tsduck-test-025.ts").string()) + " -o " +
              Quote(out.string());
     },
     5, "has no DVB subtitle stream", /*needsTestdata=*/true},
    {"OutputFolderIsAFile",
     [](const fs::path& folder, const fs::path&) {
       // A plain file already sits where the tool is told to make its folder, so the folder cannot
       // be created.
       WriteFile(folder / "plain-file", {1, 2, 3});
       return "extract " + Sample() + " -o " + Quote((folder / "plain-file").string());
     },
     6, "cannot create the output folder"},
};

class ToolErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ToolErrorTest, NamesTheProblemAndExitsWithItsStatus) {
  const ErrorCase& c = GetParam();
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  if (c.needsTestdata) {
    ASSERT_TRUE(fs::exists(TestdataPath("tsduck-test-025.ts")))
        << "test stream missing: " << TestdataPath("tsduck-test-025.ts");
  }
  const fs::path folder = FreshFolder(c.description);
  const fs::path out = folder / "out";
  // Building the arguments comes first because that call may write the source file the tool is
  // about to read.
  const ToolRun run = RunTool(c.arguments(folder, out));
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  // One error line (a warning may come first), ending the output.
  const size_t line = run.err.find("velmora: error: ");
  ASSERT_NE(line, std::string::npos) << run.err;
  // The prefix must open a line: either it starts the output or a line break stands right before
  // it.
  EXPECT_TRUE(line == 0 || run.err[line - 1] == '\n') << run.err;
  // The first line break after the prefix must be the very last character. For an 18-character
  // output holding one error line, that is index 17. Text after the error line fails here, and so
  // does a missing final line break.
  EXPECT_EQ(run.err.find('\n', line), run.err.size() - 1) << run.err;
  // The check above already rules out a second line, so this one catches the prefix repeated
  // within the same line.
  EXPECT_EQ(run.err.find("velmora: error: ", line + 1), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  // Nothing that looks like a finished extraction.
  EXPECT_FALSE(fs::exists(out / "index.html"));
  // Not reached when an ASSERT fails, which leaves the scratch folder behind for inspection.
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Tool, ToolErrorTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& row) {
                           // Gives readable names, such as a test ending in /PidOutOfRange in
                           // place of a row number.
                           return std::string(row.param.description);
                         });

// A stream in sync whose tables never come: the partial (here empty)
// catalogue is printed with a warning and its own exit status.
TEST(ToolTest, IncompleteAnalysisPrintsThePartialCatalogue) {
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  const fs::path folder = FreshFolder("incomplete");
  const ToolRun run = RunTool("probe " + Quote(NullPacketFile(folder).string()));
  EXPECT_EQ(run.exitCode, 4);
  // The warning goes to the error stream while the catalogue goes to standard output, so a caller
  // can still read the catalogue despite the non-zero status.
  EXPECT_NE(run.err.find("velmora: warning: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("E_VELMORA_INCOMPLETE"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("(analysis incomplete)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Programs: 0"), std::string::npos) << run.out;
  const ToolRun json = RunTool("probe --json " + Quote(NullPacketFile(folder).string()));
  EXPECT_EQ(json.exitCode, 4);
  EXPECT_NE(json.out.find("\"complete\": false"), std::string::npos) << json.out;
  fs::remove_all(folder);
}

TEST(ToolTest, HelpAndVersionSucceed) {
  if (ToolPath().empty()) GTEST_SKIP() << "the velmora tool is not part of this build";
  const ToolRun help = RunTool("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("velmora probe"), std::string::npos);
  EXPECT_NE(help.out.find("velmora extract"), std::string::npos);
  const ToolRun version = RunTool("--version");
  EXPECT_EQ(version.exitCode, 0);
  // Searching backwards from position 0 can match only at the start, so this tests that the output
  // begins with the name and a space.
  EXPECT_EQ(version.out.rfind("velmora ", 0), 0u);
}

}  // namespace
}  // namespace velmora::testing
