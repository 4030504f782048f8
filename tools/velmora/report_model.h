// What velmora report gathers about one source: its programs and, per
// subtitling entry (PID and composition page), what the PMT signalled and
// what the stream carried.
#ifndef VELMORA_TOOLS_REPORT_MODEL_H
#define VELMORA_TOOLS_REPORT_MODEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "clock_reading.h"
#include "presence_tracker.h"
#include "velmora/velmora.h"

namespace velmora::cli {

struct ReportStream {
  uint32_t programIndex = 0;
  uint16_t pid = 0;
  uint32_t entryIndex = 0;
  std::string language;
  uint16_t compositionPage = 0;
  uint16_t ancillaryPage = 0;
  uint16_t subtitlingType = 0;
  PresenceTracker presence{60000};
  bool anyPts = false;
  int64_t lastPts = 0;
  VelmoraPidCounters counters{};
  uint64_t packetsAtLastData = 0;
};

struct ReportProgram {
  uint16_t programNumber = 0;
  std::string serviceName;
  std::string provider;
  bool startKnown = false;    // from its audio and video; else times count from its first PCR
  bool startPending = false;  // a live source: known once the program clock is met
  int64_t startMs = 0;        // on the library's time line
  // The program clock's place on the library's time line: a 90 kHz value
  // and its milliseconds, from the last PES decoded (or the start).
  ClockAnchor anchor;
  std::optional<int64_t> endMs;  // on the player's time line, once known
};

struct SourceReport {
  std::string source;
  int status = 0;  // the exit status of reading it
  bool complete = false;
  bool live = false;
  TableIntegrity integrity;
  uint64_t packets = 0;  // of every PID, when counters were read
  std::vector<ReportProgram> programs;
  std::vector<ReportStream> streams;
};

// The exit status the reports make together (see ReportUsageText).
int ReportExitStatus(const std::vector<SourceReport>& reports, int64_t gapLimitMs);

}  // namespace velmora::cli

#endif
