/*
 * Turns what was gathered about a source into strings: a table for reading, an indented JSON
 * document, or JSON on a single line. ReportJson builds the document with StreamJson, and
 * SummaryLine passes that same document through Compact, so a key added to one appears in both.
 * The two kinds of event line share their opening keys through EventHead, which leaves the object
 * open for its caller to extend and close. The functions only return text; writing it is up to the
 * caller.
 */
#include "report_printer.h"

#include <cstdio>

#include "json_writer.h"
#include "timecode.h"

namespace velmora::cli {
namespace {

// Pads to four digits, so PID 256 becomes 0x0100; larger values get more.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

std::string Seconds(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

void StreamJson(JsonWriter& json, const ReportStream& s, const ReportProgram& program) {
  const PresenceSummary& summary = s.presence.summary();
  json.BeginObject();
  json.Key("pid").Int(s.pid);
  json.Key("page").Int(s.compositionPage);
  json.Key("ancillary_page").Int(s.ancillaryPage);
  json.Key("language").String(s.language);
  json.Key("subtitling_type").Int(s.subtitlingType);
  json.Key("signalled").Bool(true);
  json.Key("carried").Bool(summary.carried);
  // Null where nothing was carried, since a 0 would read as data at the very start.
  if (summary.carried) {
    json.Key("first_ms").Int(summary.firstMs);
    json.Key("last_ms").Int(summary.lastMs);
  } else {
    json.Key("first_ms").Null();
    json.Key("last_ms").Null();
  }
  json.Key("display_sets").Int(static_cast<int64_t>(summary.displaySets));
  json.Key("on_screen_ms").Int(summary.onScreenMs);
  json.Key("coverage").Double(Coverage(s, program), 4);
  json.Key("gaps").BeginArray();
  for (const PresenceGap& gap : summary.gaps) {
    json.BeginObject().Key("start_ms").Int(gap.startMs).Key("end_ms").Int(gap.endMs).EndObject();
  }
  json.EndArray();
  json.Key("unended_display_sets").BeginArray();
  for (int64_t start : summary.unendedDisplaySets) {
    json.BeginObject().Key("start_ms").Int(start).EndObject();
  }
  json.EndArray();
  json.Key("pts_faults").BeginArray();
  for (const PtsFault& fault : summary.ptsFaults) {
    json.BeginObject()
        .Key("kind")
        .String(fault.kind)
        .Key("at_ms")
        .Int(fault.atMs)
        .Key("step_ms")
        .Int(fault.stepMs)
        .EndObject();
  }
  json.EndArray();
  json.Key("packets").Int(static_cast<int64_t>(s.counters.packets));
  json.Key("continuity_errors").Int(static_cast<int64_t>(s.counters.continuityErrors));
  json.Key("transport_errors").Int(static_cast<int64_t>(s.counters.transportErrors));
  json.Key("scrambled_packets").Int(static_cast<int64_t>(s.counters.scrambledPackets));
  json.EndObject();
}

// Drops each line end together with the spaces that follow it, and keeps spaces elsewhere. An
// object written over three lines, a brace, an indented "a": 1 and a brace, becomes {"a": 1}. The
// one line end added last closes the record.
std::string Compact(const std::string& text) {
  // The writer's line ends and indentation lie outside strings: escaped
  // strings hold no raw line end.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return out + "\n";
}

void EventHead(JsonWriter& json, const std::string& source, const ReportStream& stream,
               const char* type) {
  json.BeginObject();
  json.Key("source").String(source);
  json.Key("event").String(type);
  json.Key("pid").Int(stream.pid);
  json.Key("page").Int(stream.compositionPage);
}

}  // namespace

// The share of the program's length with a subtitle on screen: 30000 ms of 120000 gives 0.25. An
// end that is unknown or not positive gives 0, which also avoids dividing by zero, and a share
// above 1 is cut to 1.
double Coverage(const ReportStream& stream, const ReportProgram& program) {
  if (!program.endMs || *program.endMs <= 0) return 0.0;
  const double coverage = static_cast<double>(stream.presence.summary().onScreenMs) /
                          static_cast<double>(*program.endMs);
  return coverage > 1.0 ? 1.0 : coverage;
}

std::string ReportJson(const SourceReport& report, int64_t gapLimitMs) {
  JsonWriter json;
  json.BeginObject();
  json.Key("source").String(report.source);
  json.Key("complete").Bool(report.complete);
  // States the limit beside the gaps; the arrays below are not filtered by it.
  json.Key("gap_limit_ms").Int(gapLimitMs);
  json.Key("crc_failures").Int(report.integrity.crcFailures);
  json.Key("programs").BeginArray();
  for (size_t p = 0; p < report.programs.size(); ++p) {
    const ReportProgram& program = report.programs[p];
    json.BeginObject();
    json.Key("program_number").Int(program.programNumber);
    json.Key("service_name").String(program.serviceName);
    json.Key("provider").String(program.provider);
    json.Key("time_origin").String(program.startKnown ? "program_start" : "first_pcr");
    if (program.endMs) {
      json.Key("duration_ms").Int(*program.endMs);
    } else {
      json.Key("duration_ms").Null();
    }
    json.Key("subtitle_streams").BeginArray();
    // Streams of all programs lie in one list, so each program picks its own by index. One without
    // any gets an empty array.
    for (const ReportStream& s : report.streams) {
      if (s.programIndex == p) StreamJson(json, s, program);
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

std::string SummaryLine(const SourceReport& report, int64_t gapLimitMs) {
  return Compact(ReportJson(report, gapLimitMs));
}

std::string ReportText(const SourceReport& report, int64_t gapLimitMs) {
  std::string out = report.source + (report.complete ? "" : " (partial catalogue)") + "\n";
  char line[512];
  // Shown only when there are failures, whereas the JSON states the count even at zero.
  if (report.integrity.crcFailures > 0) {
    out += "  PSI sections failing their CRC_32: " + std::to_string(report.integrity.crcFailures) +
           "\n";
  }
  for (size_t p = 0; p < report.programs.size(); ++p) {
    const ReportProgram& program = report.programs[p];
    out += "  Program " + std::to_string(program.programNumber);
    if (!program.serviceName.empty()) out += " \"" + program.serviceName + "\"";
    if (program.endMs) out += ", " + FormatTimestamp(*program.endMs) + " long";
    if (!program.startKnown) out += " (times from its first PCR)";
    out += "\n";
    bool any = false;
    for (const ReportStream& s : report.streams) {
      if (s.programIndex != p) continue;
      // The heading waits for the program's first stream; a program that has none gets the closing
      // line below instead.
      if (!any) {
        std::snprintf(line, sizeof line,
                      "    %-6s %-5s %-4s %-7s %-12s %-12s %5s %9s %8s %4s %7s %3s %3s\n", "PID",
                      "page", "lang", "carried", "first", "last", "sets", "on screen", "coverage",
                      "gaps", "unended", "pts", "cc");
        out += line;
        any = true;
      }
      const PresenceSummary& summary = s.presence.summary();
      // Widths must match the heading's: the coverage column is 8 there and 7 plus the per cent
      // sign here. The temporary strings behind c_str() live until the call ends. A longer field
      // pushes the rest of its row to the right, and snprintf cuts a row that exceeds the buffer.
      std::snprintf(
          line, sizeof line,
          "    %-6s %-5u %-4s %-7s %-12s %-12s %5llu %9s %7.1f%% %4zu %7zu %3zu %3llu\n",
          Hex(s.pid).c_str(), static_cast<unsigned>(s.compositionPage), s.language.c_str(),
          summary.carried ? "yes" : "NO",
          summary.carried ? FormatTimestamp(summary.firstMs).c_str() : "-",
          summary.carried ? FormatTimestamp(summary.lastMs).c_str() : "-",
          static_cast<unsigned long long>(summary.displaySets), Seconds(summary.onScreenMs).c_str(),
          Coverage(s, program) * 100.0, summary.gaps.size(), summary.unendedDisplaySets.size(),
          summary.ptsFaults.size(), static_cast<unsigned long long>(s.counters.continuityErrors));
      out += line;
      for (const PresenceGap& gap : summary.gaps) {
        out += "      gap " + FormatTimestamp(gap.startMs) + " - " + FormatTimestamp(gap.endMs) +
               " (" + Seconds(gap.endMs - gap.startMs) + ")\n";
      }
      for (int64_t start : summary.unendedDisplaySets) {
        out += "      display set without end segment at " + FormatTimestamp(start) + "\n";
      }
      // Any kind other than "backwards" is printed as far from the clock, so a new kind needs a
      // label of its own here.
      for (const PtsFault& fault : summary.ptsFaults) {
        out += std::string("      PTS ") +
               (std::string_view(fault.kind) == "backwards" ? "backwards" : "far from the clock") +
               " at " + FormatTimestamp(fault.atMs) + " (" + Seconds(fault.stepMs) + ")\n";
      }
    }
    if (!any) out += "    no DVB subtitle stream signalled\n";
  }
  (void)gapLimitMs;
  return out;
}

std::string EventLine(const std::string& source, const ReportStream& stream,
                      const PresenceEvent& event) {
  JsonWriter json;
  EventHead(json, source, stream, event.type);
  json.Key("at_ms").Int(event.atMs);
  // A view makes the comparisons below go by the text, not by the pointer.
  const std::string_view type = event.type;
  if (type == "gap_began" || type == "gap_ended" || type == "stream_vanished") {
    json.Key("start_ms").Int(event.startMs);
  }
  // For an ended gap the event's own time is the end: one from 5000 to 70000 has at_ms 70000,
  // start_ms 5000 and end_ms 70000.
  if (type == "gap_ended") json.Key("end_ms").Int(event.atMs);
  if (type == "pts_backwards" || type == "pts_far_from_clock") {
    json.Key("step_ms").Int(event.valueMs);
  }
  json.EndObject();
  return Compact(json.Text());
}

std::string CounterEventLine(const std::string& source, const ReportStream& stream,
                             const char* type, uint64_t added, uint64_t total) {
  JsonWriter json;
  EventHead(json, source, stream, type);
  // These join the object EventHead opened, which must be closed before the text is taken.
  json.Key("added").Int(static_cast<int64_t>(added));
  json.Key("total").Int(static_cast<int64_t>(total));
  json.EndObject();
  return Compact(json.Text());
}

}  // namespace velmora::cli
