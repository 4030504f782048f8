// velmora: command-line host of the library. See docs/cli.md.
#include <cstdio>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "manifest.h"
#include "options.h"
#include "platform/debug_output.h"
#include "source_url.h"

#ifndef VELMORA_VERSION_TEXT
#define VELMORA_VERSION_TEXT "unknown"
#endif

namespace {

// Shows the library's diagnostic lines on standard error (--debug).
class StandardErrorSink final : public velmora::platform::DebugSink {
 public:
  void Write(const char* line) override {
    std::fputs("velmora: library: ", stderr);
    std::fputs(line, stderr);
    const size_t length = std::char_traits<char>::length(line);
    // The empty line is tested first, because length - 1 would wrap round to a huge index.
    if (length == 0 || line[length - 1] != '\n') std::fputc('\n', stderr);
  }
};

// velmora report and monitor have a command line of their own (several
// sources).
int MainReport(int argc, char** argv) {
  using namespace velmora::cli;
  ReportOptions options;
  std::string error;
  if (!ParseReportArguments(argc, argv, options, error)) {
    // argv[1] exists here: main calls this function only after finding the command name in it.
    ReportError(error + " (see velmora " + argv[1] + " --help)");
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(options.monitor ? MonitorUsageText() : ReportUsageText(), stdout);
    return kExitOk;
  }
  // UseLiveOptions takes the other commands' Options, so the four live settings are carried over
  // in a fresh one whose remaining fields keep their defaults.
  Options live;
  live.user = options.user;
  live.waitSeconds = options.waitSeconds;
  live.forSeconds = options.forSeconds;
  live.reconnectSeconds = options.reconnectSeconds;
  UseLiveOptions(live);
  StandardErrorSink sink;
  // The sink is a local object registered by address, so it has to be unregistered below before
  // this function returns.
  if (options.debug) velmora::platform::SetDebugSink(&sink);
  const int status = options.monitor ? RunMonitor(options) : RunReport(options);
  if (options.debug) velmora::platform::SetDebugSink(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora::cli;
  // These two commands are picked out before ParseArguments runs, because their arguments go to a
  // different parser.
  if (argc > 1 && (std::string(argv[1]) == "report" || std::string(argv[1]) == "monitor")) {
    return MainReport(argc, argv);
  }
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) {
    ReportError(error + " (see velmora --help)");
    return kExitUsage;
  }
  UseLiveOptions(options);
  // Help and version return from here, before the debug sink is set or a command runs.
  switch (options.command) {
    case Command::kHelp:
      std::fputs(UsageText(options.helpFor), stdout);
      return kExitOk;
    case Command::kVersion:
      std::printf("velmora %s\n", VELMORA_VERSION_TEXT);
      return kExitOk;
    default:
      break;
  }

  StandardErrorSink sink;
  if (options.debug) velmora::platform::SetDebugSink(&sink);
  // This status stands if the command is neither probe nor extract.
  int status = kExitUsage;
  if (options.command == Command::kProbe) {
    status = RunProbe(options);
  } else if (options.command == Command::kExtract) {
    status = options.manifest ? RunExtractWithManifest(options) : RunExtract(options);
  }
  // The status is held in a variable rather than returned at once, so that both commands pass
  // through this reset while the sink still exists.
  if (options.debug) velmora::platform::SetDebugSink(nullptr);
  return status;
}
