// velmora on network sources that fail: errors that say what happened, a
// source that fails mid-way, a connection made anew, datagrams of any size.
// Peers: FFmpeg and Python's http.server as the servers users meet, and a
// server of the test's own for what none of them does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "net_test_support.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/tick.h"
#include "support/json.h"
#include "tool_run_support.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

#ifndef VELMORA_CLI_PATH
TEST(LiveToolFailures, NeedsTheTool) {
  FAIL() << "the velmora tool is not built (VELMORA_BUILD_TOOLS=OFF)";
}
#else

const std::string kCli = VELMORA_CLI_PATH;
const std::string kStream = std::string(VELMORA_TESTDATA_DIR) + "/gst-sd-dvbsub.ts";

std::string Needs(const char* program) {
  return std::string("command -v ") + program + " > /dev/null || { echo '" + program +
         " is missing (scripts/install-deps.sh)'; exit 97; }\n";
}

// Waits until something listens on port.
std::string AwaitListener(const std::string& port) {
  return "for i in $(seq 100); do (echo > /dev/tcp/127.0.0.1/" + port +
         ") 2> /dev/null && break; sleep 0.05; done\n";
}

struct ErrorCase {
  const char* description;
  std::string path;  // behind http://127.0.0.1:PORT served by http.server, or a whole URL
  int status;
  std::string text;  // what the error line says
};

class LiveToolErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LiveToolErrors, SayWhatHappened) {
  const ErrorCase& c = GetParam();
  const fs::path served = TestFolder("served");
  std::ofstream(served / "notes.txt") << std::string(3000, 'n') << "\n";
  const std::string port = FreePort(true);
  const bool local = c.path.rfind("/", 0) == 0;
  const std::string url = local ? "http://127.0.0.1:" + port + c.path : c.path;
  std::string script = Needs("python3");
  if (local) {
    script += "python3 -m http.server " + port + " --bind 127.0.0.1 --directory '" +
              served.string() + "' > /dev/null 2>&1 &\nserver=$!\n" + AwaitListener(port);
  }
  script += "'" + kCli + "' probe --wait 8 '" + url + "'\nstatus=$?\n";
  if (local) script += "kill $server\n";
  script += "exit $status\n";
  const uint64_t started = platform::TickCount64();
  const ShellRun run = RunShell(script);
  ASSERT_NE(run.status, 97) << run.out;
  EXPECT_EQ(run.status, c.status) << run.out;
  EXPECT_NE(run.out.find("velmora: error: " + url + ": " + c.text), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ended before anything could be analysed"), std::string::npos) << run.out;
  EXPECT_LT(platform::TickCount64() - started, 6000u) << "told at once, not at the --wait limit";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveToolErrors,
    ::testing::Values(
        ErrorCase{"not_found", "/missing.ts", 2, "HTTP 404 Not Found"},
        ErrorCase{"not_a_transport_stream", "/notes.txt", 3, "not an MPEG-2 transport stream"},
        ErrorCase{"connection_refused", "http://127.0.0.1:" + FreePort(true) + "/live.ts", 2,
                  "connection refused"},
        ErrorCase{"unresolved_name", "http://no-such-host.invalid/live.ts", 2,
                  "cannot resolve no-such-host.invalid"},
        ErrorCase{"https", "https://127.0.0.1/live.ts", 2, "https:// is not supported"}),
    [](const ::testing::TestParamInfo<ErrorCase>& row) { return row.param.description; });

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream in chunks at about eight times its rate, then a chunk size that
// is no number: a server gone wrong mid-way, which no new connection mends.
TEST(LiveToolFailures, ASourceFailedMidWayKeepsWhatCameWarnsAndExits8) {
  const std::string stream = FileText(kStream);
  ASSERT_GT(stream.size(), 1000000u) << kStream;
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    const std::string header =
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (connection.SendAll(header.data(), static_cast<int32_t>(header.size())) != 0) return;
    const size_t piece = 188 * 512;
    const size_t half = stream.size() / 2 / piece * piece;
    for (size_t at = 0; at < half; at += piece) {
      char line[16];
      std::snprintf(line, sizeof line, "%zx\r\n", piece);
      const std::string chunk = line + stream.substr(at, piece) + "\r\n";
      if (connection.SendAll(chunk.data(), static_cast<int32_t>(chunk.size())) != 0) return;
      platform::Event nap(false, false);
      nap.Wait(30);
    }
    const std::string broken = "zz\r\n";
    connection.SendAll(broken.data(), static_cast<int32_t>(broken.size()));
  });
  const fs::path out = TestFolder("out");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/live.ts";
  const ShellRun run = RunShell("'" + kCli + "' extract '" + url + "' -o '" + out.string() +
                                "' --quiet --debug 2>&1\n");
  EXPECT_EQ(run.status, 8) << run.out;
  EXPECT_NE(run.out.find("velmora: warning: " + url + ": the source failed mid-way"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Http: Malformed chunk size."), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Http: Connection lost"), std::string::npos) << run.out;
  // The first half of the stream holds about half of its 21 subtitles.
  const int64_t count = IndexCount(out / "pid258_eng" / "subtitles.json");
  EXPECT_GE(count, 6) << run.out;
  EXPECT_LT(count, 21) << run.out;
}

// FFmpeg serves the first half of the stream and then hangs (its input
// stalls) until it is killed, as a live server that died; a second FFmpeg on
// the same port serves the rest to its end. The tool gives up the stalled
// connection, makes it anew, and the subtitles after the gap come out: all
// 21 of the file, or all but one cut by the gap.
TEST(LiveToolFailures, AStalledConnectionIsMadeAnew) {
  const std::string port = FreePort(true);
  const std::string url = "http://127.0.0.1:" + port + "/live.ts";
  const fs::path out = TestFolder("out");
  const std::string serve =
      " | ffmpeg -hide_banner -loglevel error -readrate 8 -f data -i - -map 0 "
      "-c copy -f data -listen 1 " +
      url;
  const ShellRun run = RunShell(
      Needs("ffmpeg") + "cd '" + out.string() + "'\n( head -c 6000000 '" + kStream +
      "'; echo $BASHPID > sleeper.pid; exec sleep 30 )" + serve + " &\nfirst=$!\nsleep 1\n" +
      "timeout 60 '" + kCli + "' extract " + url + " -o out --quiet --debug > tool.log 2>&1 &\n" +
      "tool=$!\nsleep 4\nkill -9 $first; kill $(cat sleeper.pid)\ntail -c +6000001 '" + kStream +
      "'" + serve + "\nwait $tool\nstatus=$?\ncat tool.log\nexit $status\n");
  ASSERT_NE(run.status, 97) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Http: Server stalled."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Http: Connection lost; try 1 to reconnect in 500 ms."), std::string::npos)
      << run.out;
  for (const char* folder : {"pid258_eng", "pid259_ger"}) {
    const int64_t count = IndexCount(out / "out" / folder / "subtitles.json");
    EXPECT_GE(count, 20) << folder << ": " << run.out;
    EXPECT_LE(count, 21) << folder << ": " << run.out;
  }
}

// Datagrams of 348 packets (65,424 bytes, near the largest an IPv4 datagram
// can carry), sent by the test itself: FFmpeg's UDP output sends at most
// 32,768 bytes. Every subtitle of the file comes out.
TEST(LiveToolFailures, DatagramsOfAnySizeAreReceived) {
  const std::string stream = FileText(kStream);
  ASSERT_GT(stream.size(), 1000000u) << kStream;
  const std::string port = FreePort(false);
  const fs::path out = TestFolder("out");
  std::thread sender([&] {
    platform::Event nap(false, false);
    nap.Wait(700);  // the tool listens by then
    platform::Socket socket;
    if (socket.OpenUdp() != 0) return;
    const platform::Ipv4Endpoint to{
        platform::HostToNetwork32(0x7F000001),
        platform::HostToNetwork16(static_cast<uint16_t>(std::stoi(port)))};
    const size_t datagram = 348 * 188;
    for (size_t at = 0; at < stream.size(); at += datagram) {
      const size_t length = std::min(datagram, stream.size() - at);
      socket.SendTo(stream.data() + at, static_cast<int32_t>(length), to);
      nap.Wait(12);  // about 40 Mbit/s
    }
  });
  const ShellRun run = RunShell("'" + kCli + "' extract udp://127.0.0.1:" + port + " -o '" +
                                out.string() + "' --quiet --for 6\n");
  sender.join();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(IndexCount(out / "pid258_eng" / "subtitles.json"), 21) << run.out;
  EXPECT_EQ(IndexCount(out / "pid259_ger" / "subtitles.json"), 21) << run.out;
}

#endif
}  // namespace
}  // namespace velmora::testing
