// Command line of velmora report: the sources and how they are judged.
#ifndef VELMORA_TOOLS_REPORT_OPTIONS_H
#define VELMORA_TOOLS_REPORT_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::cli {

enum class ReportFormat { kText, kJson, kJsonLines };

struct ReportOptions {
  bool monitor = false;  // velmora monitor rather than report
  std::vector<std::string> sources;
  std::string listen = "127.0.0.1:9464";  // monitor --listen ADDRESS:PORT
  bool listenGiven = false;
  uint32_t gapSeconds = 60;  // --gap: a gap longer than this is reported
  ReportFormat format = ReportFormat::kText;
  bool help = false;
  bool debug = false;
  std::string user;                // --user USER:PASSWORD for http:// sources
  uint32_t waitSeconds = 10;       // --wait: a live source's analysis limit
  uint32_t forSeconds = 0;         // --for: a live run's length; 0: until the end
  uint32_t reconnectSeconds = 30;  // --reconnect: an http:// source's lost connection, 0: never
};

// argv[0] is the program, argv[1] "report" or "monitor". On failure answers false with a
// one-line reason.
bool ParseReportArguments(int argc, const char* const* argv, ReportOptions& options,
                          std::string& error);

const char* ReportUsageText();
const char* MonitorUsageText();

}  // namespace velmora::cli

#endif
