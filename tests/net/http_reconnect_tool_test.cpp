// velmora on an HTTP server that cuts its connection mid-body (closed, reset
// or stalled): --reconnect bounds how long the connection is made anew, and
// a body the server can serve from a byte offset is resumed there, so that
// nothing is lost. The server is Python's http.server with the cuts of
// tests/net/cutting_http_server.py.
#include <gtest/gtest.h>

#include <filesystem>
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
      "' server.log " + serverOptions +
      " &\nserver=$!\nfor i in $(seq 100); do (echo > /dev/tcp/127.0.0.1/" + port +
      ") 2> /dev/null && break; sleep 0.05; done\ntimeout 60 '" + kCli +
      "' extract http://127.0.0.1:" + port + "/live.ts -o out --quiet --debug " + toolOptions +
      " > tool.log 2>&1 &\ntool=$!\n";
  if (stopServer) {
    script +=
        "for i in $(seq 200); do grep -q '^cut' server.log 2> /dev/null && break; sleep 0.05; "
        "done\nkill $server\n";
  }
  script += "wait $tool\nstatus=$?\nkill $server 2> /dev/null\ncat tool.log\necho '--- server'\n"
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
                   "Http: Connection lost; try 3 to reconnect in ",
                   "Http: Gave up reconnecting.", "the source failed mid-way"},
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
