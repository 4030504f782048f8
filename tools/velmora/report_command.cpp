// velmora report: each source on an object and a thread of its own.
#include <cstdio>
#include <thread>

#include "commands.h"
#include "exit_codes.h"
#include "report_model.h"
#include "report_options.h"
#include "report_printer.h"
#include "report_source_run.h"

namespace velmora::cli {

// A failed source outranks the rest, the first in order giving the status; next comes a stream
// that carried nothing, then a gap. So a gap only sets status while the loops go on: a later
// stream may still return the stronger result.
int ReportExitStatus(const std::vector<SourceReport>& reports, int64_t gapLimitMs) {
  int status = kExitOk;
  for (const SourceReport& report : reports) {
    if (report.status != kExitOk) return report.status;
  }
  for (const SourceReport& report : reports) {
    for (const ReportStream& s : report.streams) {
      const PresenceSummary& summary = s.presence.summary();
      if (!summary.carried) return kExitSubtitlesMissing;
      for (const PresenceGap& gap : summary.gaps) {
        if (gap.endMs - gap.startMs > gapLimitMs) status = kExitSubtitleGap;
      }
    }
  }
  return status;
}

int RunReport(const ReportOptions& options) {
  // Sized before the threads start and not resized after, as each thread holds a reference to its
  // own element.
  std::vector<SourceReport> reports(options.sources.size());
  EventOut events(options.format == ReportFormat::kJsonLines);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < options.sources.size(); ++i) {
    reports[i].source = options.sources[i];
    threads.emplace_back([&options, &events, &report = reports[i]] {
      report.status = ReadSource(options, report, events);
    });
  }
  // The threads must have ended before the reports are read and before the locals they refer to
  // are destroyed.
  for (std::thread& thread : threads) thread.join();
  // Widened before multiplying: a year of seconds in milliseconds exceeds 32 bits.
  const int64_t gapLimitMs = int64_t{options.gapSeconds} * 1000;
  for (const SourceReport& report : reports) {
    if (report.status != kExitOk) continue;
    std::string text;
    switch (options.format) {
      case ReportFormat::kText:
        text = ReportText(report, gapLimitMs);
        break;
      case ReportFormat::kJson:
        text = ReportJson(report, gapLimitMs);
        break;
      case ReportFormat::kJsonLines:
        text = SummaryLine(report, gapLimitMs);
        break;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  // Lost output outranks the status the reports would give.
  if (std::fflush(stdout) != 0) {
    ReportError("cannot write to standard output");
    return kExitOutput;
  }
  return ReportExitStatus(reports, gapLimitMs);
}

}  // namespace velmora::cli
