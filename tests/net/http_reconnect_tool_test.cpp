// velmora on an HTTP server that cuts its connection mid-body (closed, reset
// or stalled): --reconnect bounds how long the connection is made anew, and
// a body the server can serve from a byte offset is resumed there, so that
// nothing is lost. The server is Python's http.server with the cuts of
// tests/net/cutting_http_server.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run_support.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

#ifndef VELMORA_CLI_PATH
TEST(HttpReconnectTool, NeedsTheTool) {
  FAIL() << "the velmora tool is not built (VELMORA_BUILD_TOOLS=OFF)";
}
#else

const std::string kCli = VELMORA_CLI_PATH;
const std::string kStream = std::string(VELMORA_TESTDATA_DIR) + "/gst-sd-dvbsub.ts";
const std::string kServer = std::string(VELMORA_SOURCE_DIR) + "/tests/net/cutting_http_server.py";
const char* const kFolders[] = {"pid258_eng", "pid259_ger"};

// Serves the stream with serverOptions, runs velmora extract on it with
// toolOptions into folder/out, and answers the run: the tool's output, then
// the server's log. With stopServer the server goes once it has cut, so that
// every later connection is refused.
ShellRun ExtractFromCuttingServer(const fs::path& folder, const std::string& serverOptions,
                                  const std::string& toolOptions, bool stopServer = false) {
  const std::string port = FreePort(true);
  std::string script =
      "command -v python3 > /dev/null || { echo 'python3 is missing (scripts/install-deps.sh)'; "
      "exit 97; }\ncd '" +
      folder.string() + "'\npython3 '" + kServer + "' " + port + " '" + kStream +
      "' server.log --rate 12000000 " + serverOptions +
      " &\nserver=$!\nfor i in $(seq 100); do (echo > /dev/tcp/127.0.0.1/" + port +
      ") 2> /dev/null && break; sleep 0.05; done\ntimeout 60 '" + kCli +
      "' extract http://127.0.0.1:" + port + "/live.ts -o out --quiet --debug " + toolOptions +
      " > tool.log 2>&1 &\ntool=$!\n";
  if (stopServer) {
    script +=
        "for i in $(seq 200); do grep -q '^cut' server.log 2> /dev/null && break; sleep 0.05; "
        "done\nkill $server\n";
  }
  script +=
      "wait $tool\nstatus=$?\nkill $server 2> /dev/null\ncat tool.log\necho '--- server'\n"
      "cat server.log\nexit $status\n";
  return RunShell(script);
}

struct LimitCase {
  const char* description;
  std::string serverOptions;
  std::string toolOptions;
  bool stopServer;
  int status;
  std::vector<std::string> said;     // lines the run must show
  std::vector<std::string> notSaid;  // and must not
  int64_t fewest;                    // subtitles per stream, at least
  int64_t most;                      // and at most
};

class ReconnectLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ReconnectLimit, BoundsHowLongALostConnectionIsMadeAnew) {
  const LimitCase& c = GetParam();
  const fs::path folder = TestFolder("run");
  const ShellRun run =
      ExtractFromCuttingServer(folder, c.serverOptions, c.toolOptions, c.stopServer);
  ASSERT_NE(run.status, 97) << run.out;
  EXPECT_EQ(run.status, c.status) << run.out;
  for (const std::string& line : c.said) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  for (const std::string& line : c.notSaid) {
    EXPECT_EQ(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  for (const char* stream : kFolders) {
    const int64_t count = IndexCount(folder / "out" / stream / "subtitles.json");
    EXPECT_GE(count, c.fewest) << stream << "\n" << run.out;
    EXPECT_LE(count, c.most) << stream << "\n" << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReconnectLimit,
    ::testing::Values(
        // 0: the first loss ends the source; what came is written, with a warning.
        LimitCase{"never",
                  "--cut 4000000 --how close --length no",
                  "--reconnect 0",
                  false,
                  8,
                  {"the source failed mid-way", "Http: Server closed the connection."},
                  {"Http: Connection lost; try"},
                  3,
                  20},
        // 2 s of tries (0.5, 1, then the 0.5 s left) at a server gone for good.
        LimitCase{"gives_up_at_the_limit",
                  "--cut 4000000 --how reset --length no",
                  "--reconnect 2",
                  true,
                  8,
                  {"Http: Connection lost; try 1 to reconnect in 500 ms.",
                   "Http: Connection lost; try 2 to reconnect in 1000 ms.",
                   "Http: Connection lost; try 3 to reconnect in ", "Http: Gave up reconnecting.",
                   "the source failed mid-way"},
                  {"Http: Connection lost; try 4"},
                  3,
                  20},
        // The default: a reset is made anew, and the subtitles after the gap
        // come out. This server cannot resume: it sends the stream from its
        // start again, whose first subtitles come out twice.
        LimitCase{"default_after_a_reset",
                  "--cut 4000000 --how reset",
                  "",
                  false,
                  0,
                  {"Http: Connection lost; try 1 to reconnect in 500 ms."},
                  {"Http: Gave up reconnecting.", "failed mid-way"},
                  21,
                  28}),
    [](const ::testing::TestParamInfo<LimitCase>& row) { return row.param.description; });

// The lines of a subtitles.json without the end of a subtitle closed by the
// end of the source: that end is the program clock's last reading placed by
// the program's start delay, which a live run measures from where it began
// (after the analysis), and two live runs of one server begin at different
// bytes.
std::string WithoutEndOfSource(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"source\":") == std::string::npos) lines.push_back(line);
  }
  size_t entryStart = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('{') != std::string::npos) entryStart = i;
    if (lines[i].find("\"end_reason\": \"end_of_source\"") == std::string::npos) continue;
    for (size_t j = entryStart; j < i; ++j) {
      for (const char* field : {"\"end_ms\":", "\"end\":", "\"duration_ms\":"}) {
        if (lines[j].find(field) != std::string::npos) lines[j] = "(end of source)";
      }
    }
  }
  std::string kept;
  for (const std::string& line : lines) kept += line + "\n";
  return kept;
}

// A bdn.xml without the last event's out time, the end of the source's.
std::string WithoutLastOutTime(std::string text) {
  for (const char* attribute : {"LastEventOutTC=\"", "OutTC=\""}) {
    const size_t at = text.rfind(attribute);
    if (at == std::string::npos) continue;
    const size_t from = at + std::char_traits<char>::length(attribute);
    const size_t to = text.find('"', from);
    if (to != std::string::npos) text.replace(from, to - from, "end of source");
  }
  return text;
}

// A SUP file without its last display set (the one that ends the last
// subtitle): segments are "PG", PTS, DTS, type and a 16-bit size; a display
// set begins with its presentation composition (0x16).
std::string WithoutLastDisplaySet(const std::string& sup) {
  size_t lastComposition = sup.size();
  for (size_t at = 0; at + 13 <= sup.size();) {
    if (sup[at] != 'P' || sup[at + 1] != 'G') return sup;  // not what we wrote: compare it whole
    if (static_cast<uint8_t>(sup[at + 10]) == 0x16) lastComposition = at;
    at += 13 + (static_cast<size_t>(static_cast<uint8_t>(sup[at + 11])) << 8) +
          static_cast<uint8_t>(sup[at + 12]);
  }
  return sup.substr(0, lastComposition);
}

// Every file the tool wrote, by path below out, but index.html, the "source"
// lines of the indexes (they name the URL, whose port differs) and the end
// of the subtitle the source's end closed.
std::map<std::string, std::string> Written(const fs::path& out) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file() || entry.path().filename() == "index.html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path extension = entry.path().extension();
    if (extension == ".json") text = WithoutEndOfSource(text);
    if (extension == ".xml") text = WithoutLastOutTime(text);
    if (extension == ".sup") text = WithoutLastDisplaySet(text);
    files[fs::relative(entry.path(), out).string()] = text;
  }
  return files;
}

// The first byte of each ranged request in the server's log, with the first
// byte it answered from, and the body bytes sent before each cut.
struct ServerLog {
  std::vector<std::pair<int64_t, int64_t> > ranges;  // asked, answered
  std::vector<int64_t> cuts;
  int plainAfterRange = 0;  // requests without a range after a ranged one
};

ServerLog ReadServerLog(const std::string& out) {
  ServerLog log;
  std::istringstream lines(out.substr(out.find("--- server")));
  for (std::string line; std::getline(lines, line);) {
    long long asked = 0;
    long long answered = 0;
    long long sent = 0;
    if (std::sscanf(line.c_str(), "GET bytes=%lld- %lld", &asked, &answered) == 2) {
      log.ranges.emplace_back(asked, answered);
    } else if (line.rfind("GET - ", 0) == 0 && !log.ranges.empty()) {
      ++log.plainAfterRange;
    } else if (std::sscanf(line.c_str(), "cut %lld", &sent) == 1) {
      log.cuts.push_back(sent);
    }
  }
  return log;
}

enum class Resume {
  kWhereCut,  // 206 from the first byte not received: nothing lost
  kRestart,   // 200 from the start: a gap, the start again
  kRefused,   // 206 from elsewhere or 416: refused, then asked for whole
};

struct ResumeCase {
  const char* description;
  std::string serverOptions;
  Resume resume;
  std::vector<std::string> said;
};

class RangeResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(RangeResume, AsksForTheBodyFromWhereItWasCut) {
  const ResumeCase& c = GetParam();
  const fs::path cut = TestFolder("cut");
  const ShellRun run = ExtractFromCuttingServer(cut, "--cut 4000000 " + c.serverOptions, "");
  ASSERT_NE(run.status, 97) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
  for (const std::string& line : c.said) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  const ServerLog log = ReadServerLog(run.out);
  ASSERT_EQ(log.cuts.size(), 1u) << run.out;
  ASSERT_FALSE(log.ranges.empty()) << "no Range asked for\n" << run.out;
  const auto [asked, answered] = log.ranges.front();
  // The bytes in flight when a connection is reset may never reach the tool.
  EXPECT_GT(asked, 0) << run.out;
  EXPECT_LE(asked, log.cuts.front()) << run.out;
  if (c.resume == Resume::kWhereCut) {
    EXPECT_EQ(answered, asked) << run.out;
    EXPECT_EQ(run.out.find("Http: Connection lost; try 2"), std::string::npos) << run.out;
    // Resumed where it was cut, the stream is the whole one: every file as
    // the same server's uncut stream gives.
    const fs::path whole = TestFolder("whole");
    const ShellRun reference = ExtractFromCuttingServer(whole, "", "");
    ASSERT_EQ(reference.status, 0) << reference.out;
    EXPECT_TRUE(Written(cut / "out") == Written(whole / "out"))
        << "the resumed run's output differs from the uncut run's\n"
        << run.out;
    return;
  }
  if (c.resume == Resume::kRestart) {
    EXPECT_EQ(answered, 0) << run.out;
  } else {
    EXPECT_EQ(log.plainAfterRange, 1) << run.out;
  }
  // The start again: its first subtitles come out twice, none is lost.
  for (const char* stream : kFolders) {
    const int64_t count = IndexCount(cut / "out" / stream / "subtitles.json");
    EXPECT_GE(count, 21) << stream << "\n" << run.out;
    EXPECT_LE(count, 28) << stream << "\n" << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeResume,
    ::testing::Values(
        ResumeCase{"reset_with_accept_ranges",
                   "--how reset --ranges yes",
                   Resume::kWhereCut,
                   {"Http: Server returned 206 Partial Content.", "Http: Body resumed at byte "}},
        ResumeCase{"stall_with_accept_ranges",
                   "--how stall --ranges yes",
                   Resume::kWhereCut,
                   {"Http: Server stalled.", "Http: Body resumed at byte "}},
        // Content-Length alone is reason enough to ask.
        ResumeCase{"close_with_a_length_only",
                   "--how close --ranges quiet",
                   Resume::kWhereCut,
                   {"Http: Server closed the connection.", "Http: Body resumed at byte "}},
        ResumeCase{"answered_with_200",
                   "--how reset --ranges ignore",
                   Resume::kRestart,
                   {"Http: Server sent the body from its start again."}},
        ResumeCase{"answered_from_another_byte",
                   "--how reset --ranges wrong",
                   Resume::kRefused,
                   {"Http: Content-Range does not continue the body; asking for all of it."}},
        // A server that cannot answer a range is asked for all of it.
        ResumeCase{"answered_with_416",
                   "--how reset --ranges unsatisfiable",
                   Resume::kRefused,
                   {"Http: Didn't receive expected 200 OK response: 416"}}),
    [](const ::testing::TestParamInfo<ResumeCase>& row) { return row.param.description; });

TEST(HttpReconnectTool, RefusesAReconnectLimitThatIsNoNumber) {
  const ShellRun run = RunShell("'" + kCli + "' probe --reconnect soon http://127.0.0.1:9/x.ts\n");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("--reconnect wants whole seconds (0: never), not \"soon\""),
            std::string::npos)
      << run.out;
}

#endif

}  // namespace
}  // namespace velmora::testing
