// velmora monitor with its real peers: two FFmpeg UDP senders (the second
// drops for a while and comes back), Debian's Prometheus server scraping
// /metrics and answering its query API, promtool checking the exposition,
// and headless Chromium loading the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/socket.h"
#include "support/json.h"
#include "tool_run_support.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

#ifndef VELMORA_CLI_PATH
TEST(MonitorTool, NeedsTheTool) {
  FAIL() << "the velmora tool is not built (VELMORA_BUILD_TOOLS=OFF)";
}
#else

const std::string kCli = VELMORA_CLI_PATH;
const std::string kStream = std::string(VELMORA_TESTDATA_DIR) + "/gst-sd-dvbsub.ts";

// Binary mode keeps the PNG bytes as they are. A missing or empty file gives an empty string, so a
// step that wrote nothing shows up as a failed comparison in the test.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The values of a Prometheus instant query's vector by one label.
std::map<std::string, double> ByLabel(const std::string& json, const std::string& label) {
  std::map<std::string, double> values;
  const std::optional<JsonValue> doc = ParseJson(json);
  // A reply that is not JSON or has no "data" gives an empty map, which the caller then reports as
  // a missing key.
  if (!doc || !doc->Has("data")) return values;
  for (const JsonValue& series : doc->Find("data")->Find("result")->items()) {
    const JsonValue* metric = series.Find("metric");
    const JsonValue* value = series.Find("value");
    if (metric == nullptr || value == nullptr || !metric->Has(label)) continue;
    // A series with a pid label is keyed by both, the source URL followed by "/258" for instance;
    // without one the key is the bare label value. Of two series with the same key the later one
    // wins.
    const std::string key = metric->Find(label)->asString() +
                            (metric->Has("pid") ? "/" + metric->Find("pid")->asString() : "");
    // Prometheus gives an instant value as a pair of timestamp and number in a string, so the
    // sample is element 1 and needs atof.
    values[key] = std::atof(value->items().at(1).asString().c_str());
  }
  return values;
}

TEST(MonitorTool, PrometheusHoldsTheSeriesAndThePageShowsEachChannel) {
  static const std::string token = std::to_string(std::random_device{}());
  const fs::path dir = fs::temp_directory_path() / ("velmora-monitor-" + token);
  fs::remove_all(dir);
  fs::create_directories(dir / "chromium");
  const std::string udp1 = FreePort(false), udp2 = FreePort(false);
  const std::string web = FreePort(true), prom = FreePort(true);
  const std::string source1 = "udp://127.0.0.1:" + udp1, source2 = "udp://127.0.0.1:" + udp2;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // script starts Prometheus. The default interval of one minute could miss this short run; 1s
  // yields several samples.
  std::ofstream(dir / "prometheus.yml") << "global:\n  scrape_interval: 1s\n"
                                           "scrape_configs:\n  - job_name: velmora\n"
                                           "    static_configs:\n      - targets: ['127.0.0.1:"
                                        << web << "']\n";
  // -re sends at the stream's own speed and the endless loop lets the clip fill the whole
  // duration, so seconds is close to wall time. 1316 bytes are seven TS packets of 188. The quotes
  // keep the shell from reading the ? as a pattern.
  auto sender = [&](const std::string& port, int seconds) {
    return "ffmpeg -hide_banner -loglevel error -re -stream_loop -1 -t " + std::to_string(seconds) +
           " -i '" + kStream + "' -map 0 -c copy -f mpegts 'udp://127.0.0.1:" + port +
           "?pkt_size=1316'";
  };
  const std::string d = dir.string();
  // The checks depend on the timing. The second sender runs from about 0 to 4 s, pauses until 10 s
  // and runs again until 15 s, so the sample at 7 s falls in the middle of the pause. Waiting for
  // $b and one second more puts the last metrics and the queries near 16 s, while the first sender
  // still has some 14 s to go and so must show no drop. The monitor is interrupted only after the
  // page was dumped, and its exit status is saved before the final wait.
  std::string script =
      "for tool in ffmpeg prometheus promtool chromium curl; do command -v $tool > /dev/null || "
      "{ echo \"$tool is missing (scripts/install-deps.sh)\"; exit 97; }; done\n"
      "cd '" +
      d +
      "'\n"
      // Chromium refuses its sandbox to root.
      "sandbox=; [ \"$(id -u)\" = 0 ] && sandbox=--no-sandbox\n'" +
      kCli + "' monitor " + source1 + " " + source2 + " --listen 127.0.0.1:" + web +
      " --gap 60 2> monitor.log &\nm=$!\n" +
      "prometheus --config.file=prometheus.yml --storage.tsdb.path=tsdb"
      " --web.listen-address=127.0.0.1:" +
      prom + " > prometheus.log 2>&1 &\np=$!\n" + sender(udp1, 30) + " &\na=$!\n(" +
      sender(udp2, 4) + "; sleep 6; " + sender(udp2, 5) +
      ") &\nb=$!\n"
      "sleep 7\ncurl -s http://127.0.0.1:" +
      web +
      "/metrics > during-drop.txt\n"
      "wait $b\nsleep 1\n"
      "curl -s http://127.0.0.1:" +
      web +
      "/metrics > metrics.txt\n"
      "curl -s -o image.png http://127.0.0.1:" +
      web + "/image/0/0.png\n" + "w='http://127.0.0.1:" + web +
      "'\n"
      "{ curl -s -o /dev/null -w '%{http_code} ' -X POST $w/metrics\n"
      "  curl -s -o /dev/null -w '%{http_code} ' $w/nothing\n"
      "  curl -s -o /dev/null -w '%{http_code} ' -H \"X-Long: $(printf %09000d 0)\" $w/\n"
      "  curl -s -o /dev/null -w '%{http_code}' $w/image/0/9.png; } > refusals.txt\n"
      "promtool check metrics < metrics.txt > promtool.txt 2>&1; echo $? > promtool.status\n"
      "q='http://127.0.0.1:" +
      prom +
      "/api/v1/query?query='\n"
      "curl -s \"${q}velmora_subtitle_display_sets_total\" > sets.json\n"
      "curl -s \"${q}velmora_source_drops_total\" > drops.json\n"
      "curl -s \"${q}max_over_time(velmora_source_up%5B30s%5D)\" > up.json\n"
      "timeout 60 chromium --headless --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --user-data-dir=chromium $sandbox --dump-dom http://127.0.0.1:" +
      web +
      "/ > page.html 2> chromium.log\n"
      "kill $p $a 2>/dev/null; kill -INT $m\nwait $m; echo $? > monitor.status\nwait\n";
  std::ofstream(dir / "script.sh") << script;
  const int status = std::system(("bash '" + d + "/script.sh' > '" + d + "/log' 2>&1").c_str());
  const std::string log = ReadText(dir / "log");
  // std::system returns a wait status with the exit code in bits 8 to 15: exit 97 comes back as
  // 0x6100, and shift and mask give 97 again. The test stops here because the script left before
  // writing its result files.
  ASSERT_NE((status >> 8) & 0xFF, 97) << log;

  EXPECT_EQ(ReadText(dir / "monitor.status"), "0\n") << ReadText(dir / "monitor.log");
  EXPECT_EQ(ReadText(dir / "promtool.status"), "0\n") << ReadText(dir / "promtool.txt");
  const std::string metrics = ReadText(dir / "metrics.txt");
  for (const std::string& source : {source1, source2}) {
    for (const char* pid : {"258", "259"}) {
      EXPECT_NE(
          metrics.find("velmora_pid_packets_total{source=\"" + source + "\",pid=\"" + pid + "\"}"),
          std::string::npos)
          << metrics;
    }
  }
  // While the second sender is away its source is down, the first up.
  const std::string during = ReadText(dir / "during-drop.txt");
  EXPECT_NE(during.find("velmora_source_up{source=\"" + source1 + "\"} 1"), std::string::npos)
      << during;
  EXPECT_NE(during.find("velmora_source_up{source=\"" + source2 + "\"} 0"), std::string::npos)
      << during;

  const std::map<std::string, double> sets = ByLabel(ReadText(dir / "sets.json"), "source");
  for (const std::string& source : {source1, source2}) {
    for (const char* pid : {"258", "259"}) {
      const std::string key = source + "/" + pid;
      ASSERT_TRUE(sets.count(key))
          << key << " missing from Prometheus: " << ReadText(dir / "sets.json")
          << ReadText(dir / "prometheus.log");
      EXPECT_GT(sets.at(key), 0) << key;
    }
  }
  // The lookup by bare source relies on this counter having no pid label; with one, the key would
  // carry a suffix and not be found.
  const std::map<std::string, double> drops = ByLabel(ReadText(dir / "drops.json"), "source");
  ASSERT_TRUE(drops.count(source2)) << ReadText(dir / "drops.json");
  // At least 1 rather than exactly 1, since the sender's final end may count as a further drop by
  // the time of the query.
  EXPECT_GE(drops.at(source2), 1) << "the second source dropped once";
  EXPECT_EQ(drops.at(source1), 0);

  EXPECT_EQ(ReadText(dir / "image.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  // GET only, a bounded head, known paths.
  EXPECT_EQ(ReadText(dir / "refusals.txt"), "405 404 431 404");

  const std::string page = ReadText(dir / "page.html");
  // The last text leaves its quote open, so the image path may go on after .png.
  for (const std::string& text :
       {source1, source2, std::string("PID 258 page 1 eng"), std::string("PID 259 page 1 ger"),
        std::string("Service01"), std::string("src=\"/image/1/0.png")}) {
    EXPECT_NE(page.find(text), std::string::npos)
        << text << " missing from the page: " << page << ReadText(dir / "chromium.log");
  }
  // A failed run keeps its directory with the script and logs; an ASSERT that returns early leaves
  // it too.
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

#endif

}  // namespace
}  // namespace velmora::testing
