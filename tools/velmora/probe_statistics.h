// What velmora probe adds after the catalogue, from one pass of retrieval
// over a file (or standard input): duration, start time, overall and per-PID
// bit rate, packets and errors per PID, display sets per subtitle stream.
#ifndef VELMORA_TOOLS_PROBE_STATISTICS_H
#define VELMORA_TOOLS_PROBE_STATISTICS_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "json_writer.h"
#include "library_session.h"

namespace velmora::cli {

struct ProgramStatistics {
  uint16_t programNumber = 0;
  std::optional<int64_t> startPts;    // where players start it (90 kHz)
  std::optional<int64_t> durationMs;  // from its start (or first PCR) to its last clock reading
};

struct PidStatistics {
  VelmoraPidCounters counters{};
  double bitRate = 0;  // bit/s over the source's duration; 0 when unknown
  // DVB subtitle PIDs: display sets of their first subtitling entry.
  bool subtitles = false;
  uint64_t displaySets = 0;
};

struct ProbeStatistics {
  bool known = false;
  uint64_t bytes = 0;
  std::optional<int64_t> durationMs;  // the longest of the programs'
  double bitRate = 0;
  std::vector<ProgramStatistics> programs;  // in catalogue order
  std::vector<PidStatistics> pids;          // in PID order
};

// Reads the whole source through retrieval. bytes is the source's size when
// known (0 otherwise: the bit rate is then counted from the packets).
bool GatherStatistics(LibrarySession& session, const Catalogue& catalogue, uint64_t bytes,
                      ProbeStatistics& statistics, std::string& error);

void PrintStatisticsText(std::FILE* out, const ProbeStatistics& statistics);
// Members of the probe's JSON objects, added after those already there.
void SourceStatisticsJson(JsonWriter& json, const ProbeStatistics& statistics);
void ProgramStatisticsJson(JsonWriter& json, const ProbeStatistics& statistics, size_t program);
void StreamStatisticsJson(JsonWriter& json, const ProbeStatistics& statistics, uint16_t pid);

}  // namespace velmora::cli

#endif
