// velmora probe, extract and report on network sources, with FFmpeg as the sender
// and, for multicast, a network namespace of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "support/json.h"
#include "tool_run_support.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

#ifndef VELMORA_CLI_PATH
TEST(LiveTool, NeedsTheTool) {
  FAIL() << "the velmora tool is not built (VELMORA_BUILD_TOOLS=OFF)";
}
#else

const std::string kCli = VELMORA_CLI_PATH;
const std::string kStream = std::string(VELMORA_TESTDATA_DIR) + "/gst-sd-dvbsub.ts";

struct Shown {
  int64_t startMs;
  int64_t endMs;
  std::string file;
};

std::vector<Shown> Subtitles(const fs::path& index) {
  std::vector<Shown> shown;
  const std::optional<JsonValue> json = ReadJsonFile(index.string());
  if (!json || !json->Has("subtitles")) return shown;
  for (const JsonValue& entry : json->Find("subtitles")->items()) {
    shown.push_back({entry.Find("start_ms")->asInt(), entry.Find("end_ms")->asInt(),
                     entry.Find("file")->asString()});
  }
  return shown;
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The one folder of PID pid below out (its language may differ by source).
fs::path StreamFolder(const fs::path& out, uint32_t pid) {
  const std::string prefix = "pid" + std::to_string(pid) + "_";
  std::error_code code;
  for (const fs::directory_entry& entry : fs::directory_iterator(out, code)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path();
  }
  return out / (prefix + "missing");
}

std::string Ffmpeg() {
  return "command -v ffmpeg > /dev/null || { echo 'ffmpeg is missing (scripts/install-deps.sh)'; "
         "exit 97; }\n";
}

std::string UdpSender(const std::string& url) {
  return "ffmpeg -hide_banner -loglevel error -f data -raw_packet_size 1316 -i '" + kStream +
         "' -map 0 -c copy -f data '" + url + "?pkt_size=1316&bitrate=40000000&fifo_size=120000'";
}

TEST(LiveTool, ProbeOverHttpPrintsTheCatalogue) {
  const std::string port = FreePort(true);
  const ShellRun run = RunShell(
      Ffmpeg() + "ffmpeg -hide_banner -loglevel error -f data -i '" + kStream +
      "' -map 0 -c copy -f data -listen 1 http://127.0.0.1:" + port + "/live.ts &\nsleep 1\n'" +
      kCli + "' probe --user u:secret http://127.0.0.1:" + port +
      "/live.ts\n"
      "status=$?; wait; exit $status\n");
  ASSERT_NE(run.status, 97) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("waiting for the analysis of http://127.0.0.1:" + port + "/live.ts"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("PID 259 (0x0103)  type 0x06  DVB subtitles"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("secret"), std::string::npos) << "the password is never shown";
  EXPECT_EQ(run.out.find("dTpzZWNyZXQ"), std::string::npos) << "nor its encoded form";
}

// report on a live source: the events as they come, one JSON line each,
// then the source's summary, which gives each subtitle stream's display
// sets and first and last data as the report of the file sent does.
TEST(LiveTool, ReportGivesEventsAsTheyHappen) {
  const std::string port = FreePort(false);
  const ShellRun run = RunShell(
      Ffmpeg() + "'" + kCli + "' report --json-lines --for 4 udp://127.0.0.1:" + port +
      " 2> /dev/null &\nx=$!\nsleep 0.5\n" + UdpSender("udp://127.0.0.1:" + port) + "\nwait $x\n");
  ASSERT_NE(run.status, 97) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  std::vector<std::string> appeared;
  std::optional<JsonValue> summary;
  for (std::string line; std::getline(lines, line);) {
    const std::optional<JsonValue> value = ParseJson(line);
    ASSERT_TRUE(value.has_value()) << line;
    if (value->Has("event")) {
      if (value->Find("event")->asString() == "stream_appeared") {
        appeared.push_back(std::to_string(value->Find("pid")->asInt()));
      }
    } else {
      summary = value;
    }
  }
  EXPECT_EQ(appeared, (std::vector<std::string>{"258", "259"})) << run.out;
  ASSERT_TRUE(summary.has_value()) << run.out;
  const ShellRun file = RunShell("'" + kCli + "' report --json '" + kStream + "'");
  ASSERT_EQ(file.status, 0) << file.out;
  const std::optional<JsonValue> reference = ParseJson(file.out);
  ASSERT_TRUE(reference.has_value()) << file.out;
  const JsonValue& want = *reference->Find("programs")->items().at(0).Find("subtitle_streams");
  const JsonValue& got = *summary->Find("programs")->items().at(0).Find("subtitle_streams");
  ASSERT_EQ(got.items().size(), 2u);
  ASSERT_EQ(want.items().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const JsonValue& stream = got.items()[i];
    EXPECT_TRUE(stream.Find("carried")->asBool());
    EXPECT_GT(stream.Find("display_sets")->asInt(), 20);
    for (const char* key : {"pid", "display_sets", "first_ms", "last_ms", "continuity_errors"}) {
      EXPECT_EQ(stream.Find(key)->asInt(), want.items()[i].Find(key)->asInt()) << key << run.out;
    }
  }
}

TEST(LiveTool, ExtractInterruptedLeavesCompleteIndexes) {
  const fs::path out = TestFolder("out");
  const std::string port = FreePort(false);
  const ShellRun run =
      RunShell(Ffmpeg() + "'" + kCli + "' extract udp://127.0.0.1:" + port + " -o '" +
               out.string() + "' --quiet &\nx=$!\nsleep 0.5\n" +
               UdpSender("udp://127.0.0.1:" + port) + "\nsleep 1\nkill -INT $x\nwait $x\n");
  ASSERT_NE(run.status, 97) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(IndexCount(out / "pid258_eng" / "subtitles.json"), 21) << run.out;
  EXPECT_EQ(IndexCount(out / "pid259_ger" / "subtitles.json"), 21) << run.out;
  // Sent from its start, the stream's times are those of the file: they count
  // from the program's start, which a live source places once it meets the
  // program clock.
  EXPECT_EQ(run.out.find("count from its first PCR"), std::string::npos) << run.out;
  const fs::path fromFile = TestFolder("file");
  const ShellRun file =
      RunShell("'" + kCli + "' extract '" + kStream + "' -o '" + fromFile.string() + "' --quiet");
  ASSERT_EQ(file.status, 0) << file.out;
  for (const char* folder : {"pid258_eng", "pid259_ger"}) {
    const std::vector<Shown> live = Subtitles(out / folder / "subtitles.json");
    const std::vector<Shown> reference = Subtitles(fromFile / folder / "subtitles.json");
    ASSERT_EQ(live.size(), reference.size()) << folder;
    for (size_t i = 0; i < live.size(); ++i) {
      EXPECT_EQ(live[i].startMs, reference[i].startMs) << folder << " subtitle " << i;
      // The last one ends where each source ended.
      if (i + 1 < live.size()) {
        EXPECT_EQ(live[i].endMs, reference[i].endMs) << folder << " subtitle " << i;
      }
    }
  }
}

// RTP from FFmpeg (rtp_mpegts: its own multiplex of the stream), alone and
// with a second sender on the same port from a second later: the subtitles
// are those of FFmpeg's multiplex read from a file, image for image, and
// none comes from the second sender's datagrams.
TEST(LiveTool, ExtractsOverRtpAndIgnoresASecondSender) {
  const fs::path root = TestFolder("rtp");
  const ShellRun remux =
      RunShell(Ffmpeg() + "ffmpeg -hide_banner -loglevel error -y -i '" + kStream +
               "' -map 0 -c copy -f mpegts '" + (root / "remux.ts").string() + "'\n'" + kCli +
               "' extract '" + (root / "remux.ts").string() + "' -o '" + (root / "file").string() +
               "' --quiet\n");
  ASSERT_NE(remux.status, 97) << remux.out;
  ASSERT_EQ(remux.status, 0) << remux.out;
  for (const int senders : {1, 2}) {
    const fs::path out = root / ("senders" + std::to_string(senders));
    const std::string port = FreePort(false);
    std::string script = Ffmpeg() + "'" + kCli + "' extract rtp://127.0.0.1:" + port + " -o '" +
                         out.string() + "' --quiet &\nx=$!\nsleep 0.5\n";
    std::string pids;
    for (int k = 0; k < senders; ++k) {
      script += "(sleep " + std::to_string(k) +
                "; ffmpeg -hide_banner -loglevel error -readrate 4 -i '" + kStream +
                "' -map 0 -c copy -f rtp_mpegts 'rtp://127.0.0.1:" + port +
                "?pkt_size=1328') &\ns" + std::to_string(k) + "=$!\n";
      pids += " $s" + std::to_string(k);
    }
    script += "wait" + pids + "\nsleep 1\nkill -INT $x\nwait $x\n";
    const ShellRun run = RunShell(script);
    EXPECT_EQ(run.status, 0) << senders << " senders: " << run.out;
    for (const uint32_t pid : {258u, 259u}) {
      const fs::path live = StreamFolder(out, pid);
      const fs::path file = StreamFolder(root / "file", pid);
      const std::vector<Shown> got = Subtitles(live / "subtitles.json");
      const std::vector<Shown> want = Subtitles(file / "subtitles.json");
      ASSERT_EQ(want.size(), 21u) << file;
      ASSERT_EQ(got.size(), want.size()) << senders << " senders, PID " << pid << ": " << run.out;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].startMs, want[i].startMs)
            << senders << " senders, PID " << pid << " " << i;
        EXPECT_TRUE(FileBytes(live / got[i].file) == FileBytes(file / want[i].file))
            << senders << " senders, PID " << pid << ": image " << got[i].file;
      }
    }
  }
}

// A sanitizer build runs the tool several times slower: its timings are
// bounded more loosely.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The number on the last line of a shell run's output (the times the runs echo).
int64_t LastNumber(const std::string& out) {
  const size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
  return std::atoll(out.c_str() + (last == std::string::npos ? 0 : last + 1));
}

// Text read live: FFmpeg sends the stream over UDP at eight times its pace;
// extract --text --for gives the cues and text that the same stream gives
// from a file, and stops when --for has passed (the readers on the image
// workers keep up with the stream, and end with it).
TEST(LiveTool, ExtractTextLiveEqualsTheFileAndEndsWithFor) {
  const fs::path root = TestFolder("text");
  // The file's extract is timed too: what reading its text takes here, under
  // this build and this machine's load, is the least the live run can end in.
  const ShellRun remux = RunShell(
      Ffmpeg() + "ffmpeg -hide_banner -loglevel error -y -i '" + kStream +
      "' -map 0 -c copy -f mpegts '" + (root / "remux.ts").string() + "'\nstart=$(date +%s%N)\n'" +
      kCli + "' extract '" + (root / "remux.ts").string() + "' -o '" + (root / "file").string() +
      "' --quiet --text || exit $?\necho $((($(date +%s%N) - start) / 1000000))\n");
  ASSERT_NE(remux.status, 97) << remux.out;
  ASSERT_EQ(remux.status, 0) << remux.out;
  const int64_t fileMs = LastNumber(remux.out);
  const std::string port = FreePort(false);
  const fs::path out = root / "live";
  constexpr int kFor = 6;
  // The time from the tool's start to its end, in milliseconds, on the last line.
  const ShellRun run = RunShell(
      Ffmpeg() + "start=$(date +%s%N)\n'" + kCli + "' extract udp://127.0.0.1:" + port + " -o '" +
      out.string() + "' --quiet --text --for " + std::to_string(kFor) +
      " &\nx=$!\nsleep 0.5\nffmpeg -hide_banner -loglevel error -readrate 8 -i '" +
      (root / "remux.ts").string() + "' -map 0 -c copy -f mpegts 'udp://127.0.0.1:" + port +
      "?pkt_size=1316'\nwait $x\nstatus=$?\necho $((($(date +%s%N) - start) / 1000000))\n"
      "exit $status\n");
  ASSERT_NE(run.status, 97) << run.out;
  ASSERT_EQ(run.status, 0) << run.out;
  const int64_t elapsedMs = LastNumber(run.out);
  // Tesseract's own lines ("Estimating resolution", "Warning: ...") stay off the terminal.
  for (const char* word : {"esseract", "Estimating", "Warning", "Error"}) {
    EXPECT_EQ(run.out.find(word), std::string::npos) << run.out;
  }
  // Started half a second before the sender, analysed in about as long:
  // the run ends within a second of --for after that, unless reading the
  // text takes longer than the stream lasts (a sanitizer build on a loaded
  // machine): then it ends when the text of what came is read, as the
  // file's run does, and loses none of it. Under a sanitizer the live run's
  // reading, interleaved with the stream's arrival, is allowed twice the
  // file's: the bound still catches a run held by the 30 s time-out.
  EXPECT_GE(elapsedMs, kFor * 1000);
  const int64_t reading = std::max<int64_t>(kFor * 1000, fileMs);
  EXPECT_LE(elapsedMs, (kSanitized ? 2 : 1) * reading + 500 + 1500 + 1000)
      << "the file's extract took " << fileMs << " ms";
  for (const uint32_t pid : {258u, 259u}) {
    const std::optional<JsonValue> live =
        ReadJsonFile((StreamFolder(out, pid) / "subtitles.json").string());
    const std::optional<JsonValue> file =
        ReadJsonFile((StreamFolder(root / "file", pid) / "subtitles.json").string());
    ASSERT_TRUE(live && file) << run.out;
    const auto& got = live->Find("subtitles")->items();
    const auto& want = file->Find("subtitles")->items();
    ASSERT_EQ(want.size(), 21u);
    ASSERT_EQ(got.size(), want.size()) << "PID " << pid;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Find("start_ms")->asInt(), want[i].Find("start_ms")->asInt())
          << pid << " " << i;
      EXPECT_EQ(got[i].Find("text")->asString(), want[i].Find("text")->asString())
          << pid << " " << i;
      // The last one ends with the stream (its last clock reading live, a
      // little earlier than the file's end), not 30 s later at its time-out.
      EXPECT_NEAR(got[i].Find("end_ms")->asInt(), want[i].Find("end_ms")->asInt(), 1000)
          << pid << " " << i;
    }
  }
}

// Killed outright, with no chance to finish: the indexes on disk are whole and
// every image they name is there. The kill waits until both indexes hold the
// 20 subtitles checked (at most 30 s), not a fixed time, so load cannot race it.
TEST(LiveTool, ExtractKilledLeavesCompleteIndexesOfWhatItShowed) {
  const fs::path out = TestFolder("out");
  const std::string port = FreePort(false);
  const std::string count = "$(sed -n 's/^  \"count\": \\([0-9]*\\),$/\\1/p' '" + out.string() +
                            "'/$f/subtitles.json 2>/dev/null)";
  const ShellRun run = RunShell(
      Ffmpeg() + "'" + kCli + "' extract udp://127.0.0.1:" + port + " -o '" + out.string() +
      "' --quiet &\nx=$!\nsleep 0.5\n" + UdpSender("udp://127.0.0.1:" + port) +
      "\nfor i in $(seq 300); do\n  shown=0\n  for f in pid258_eng pid259_ger; do\n"
      "    c=" +
      count +
      "\n    [ \"${c:-0}\" -ge 20 ] && shown=$((shown + 1))\n  done\n"
      "  [ $shown = 2 ] && break\n  sleep 0.1\ndone\nkill -KILL $x\nwait $x\nexit 0\n");
  ASSERT_NE(run.status, 97) << run.out;
  for (const char* folder : {"pid258_eng", "pid259_ger"}) {
    const std::optional<JsonValue> json = ReadJsonFile((out / folder / "subtitles.json").string());
    ASSERT_TRUE(json && json->Has("count") && json->Has("subtitles")) << folder << "\n" << run.out;
    const std::vector<JsonValue>& subtitles = json->Find("subtitles")->items();
    EXPECT_EQ(static_cast<int64_t>(subtitles.size()), json->Find("count")->asInt());
    // The last one may still be on screen when the run is killed.
    EXPECT_GE(subtitles.size(), 20u) << folder;
    for (const JsonValue& subtitle : subtitles) {
      const fs::path image = out / folder / subtitle.Find("file")->asString();
      std::ifstream in(image, std::ios::binary);
      char signature[8] = {};
      in.read(signature, sizeof signature);
      EXPECT_EQ(std::string(signature + 1, 3), "PNG") << image;
    }
    EXPECT_TRUE(fs::exists(out / folder / "bdn.xml")) << folder;
  }
  EXPECT_TRUE(fs::exists(out / "index.html"));
}

TEST(LiveTool, ProbeGivesUpAfterTheWait) {
  const ShellRun run =
      RunShell("'" + kCli + "' probe --wait 2 udp://127.0.0.1:" + FreePort(false) + "\n");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.out.find("no analysis within 2 s"), std::string::npos) << run.out;
}

TEST(LiveTool, MalformedUrlsAreRefusedWithAReason) {
  for (const char* url : {"udp://239.1.1.1", "udp://239.1.1.1:70000", "udp://x@239.1.1.1:5000",
                          "http://user:pw@host/a"}) {
    const ShellRun run = RunShell("'" + kCli + "' probe '" + url + "'\n");
    EXPECT_NE(run.status, 0) << url;
    EXPECT_NE(run.out.find("velmora: error: "), std::string::npos) << url << ": " << run.out;
  }
}

// Multicast through a group joined on the interface of a network namespace
// the test makes (root only): by interface index and by interface name
// (MCAST_JOIN_GROUP), and by interface address (IP_ADD_MEMBERSHIP).
TEST(LiveTool, ExtractsFromAMulticastGroupInANetworkNamespace) {
  ASSERT_EQ(std::system("unshare -n true > /dev/null 2>&1"), 0)
      << "unshare -n does not work here: the multicast test needs root (CAP_SYS_ADMIN)";
  // By index or name the run ends with --for, by address with an interrupt.
  for (const char* iface : {"1", "lo", "127.0.0.1"}) {
    const bool byIndex = std::string(iface) != "127.0.0.1";
    const fs::path out = TestFolder(std::string("out-") + iface);
    const std::string inner =
        "set -e\nip link set lo up\nip link set lo multicast on\n"
        "ip route add 239.0.0.0/8 dev lo\n'" +
        kCli + "' extract udp://" + iface + "@239.5.6.7:47317 -o '" + out.string() + "' --quiet" +
        (byIndex ? " --for 6" : "") + " &\nx=$!\nsleep 0.5\n" + UdpSender("udp://239.5.6.7:47317") +
        (byIndex ? "" : "\nsleep 1\nkill -INT $x") + "\nwait $x\n";
    std::ofstream(out / "inner.sh") << inner;
    const ShellRun run =
        RunShell(Ffmpeg() + "unshare -n bash '" + (out / "inner.sh").string() + "'\n");
    ASSERT_NE(run.status, 97) << run.out;
    EXPECT_EQ(run.status, 0) << iface << ": " << run.out;
    EXPECT_EQ(IndexCount(out / "pid258_eng" / "subtitles.json"), 21) << iface << ": " << run.out;
  }
}

#endif
}  // namespace
}  // namespace velmora::testing
