// The forms of velmora report: a text table, one JSON document per source,
// and for live runs one JSON line per event.
#ifndef VELMORA_TOOLS_REPORT_PRINTER_H
#define VELMORA_TOOLS_REPORT_PRINTER_H

#include <cstdint>
#include <string>

#include "report_model.h"

namespace velmora::cli {

std::string ReportText(const SourceReport& report, int64_t gapLimitMs);
std::string ReportJson(const SourceReport& report, int64_t gapLimitMs);
// The JSON document on one line, for --json-lines.
std::string SummaryLine(const SourceReport& report, int64_t gapLimitMs);

// One event as a JSON line.
std::string EventLine(const std::string& source, const ReportStream& stream,
                      const PresenceEvent& event);
std::string CounterEventLine(const std::string& source, const ReportStream& stream,
                             const char* type, uint64_t added, uint64_t total);

// Time on screen against the programme's length, 0 to 1; 0 when unknown.
double Coverage(const ReportStream& stream, const ReportProgram& program);

}  // namespace velmora::cli

#endif
