/*
 * Reads an opened source to its end and turns the library's packet counters and clocks into
 * durations, bit rates and display set counts, then prints them as text or JSON members.
 * GatherStatistics selects the subtitle streams first, because their results drive the read loop
 * and renew each program's clock anchor. After the loop the anchors and the final clocks give the
 * durations, and these in turn give the bit rates. The printing functions write nothing unless the
 * statistics are marked known.
 */
#include "probe_statistics.h"

#include "clock_reading.h"
#include "result_text.h"
#include "timecode.h"

namespace velmora::cli {
namespace {

// Real PIDs have 13 bits, so this value cannot be mistaken for one.
constexpr uint32_t kNoPid = 0xFFFFFFFF;
// One minute: a PTS further than this from the clock is not used to place the clock.
constexpr int64_t kDamagedPtsTicks = 60 * 1000 * kTicksPerMs;
// A transport stream packet is 188 bytes, so 1504 bits.
constexpr uint64_t kPacketBits = 188 * 8;

// Sums the packets of all PIDs counted so far. A PID whose counters cannot be read is skipped, and
// a failed count gives 0.
uint64_t TotalPackets(IVelmora3* object) {
  uint32_t count = 0;
  uint64_t packets = 0;
  if (object->GetPidCount(&count) != S_OK) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    VelmoraPidCounters c{};
    if (object->GetPidCounters(i, &c) == S_OK) packets += c.packets;
  }
  return packets;
}

// Returns null for a PID without counters; StreamStatisticsJson then writes zeros.
const PidStatistics* Find(const ProbeStatistics& statistics, uint16_t pid) {
  for (const PidStatistics& p : statistics.pids) {
    if (p.counters.pid == pid) return &p;
  }
  return nullptr;
}

}  // namespace

// Consumes the source, so the catalogue must have been read before. The caller's statistics are
// replaced only after the read loop has finished; on a false return they are untouched and error
// holds the reason.
bool GatherStatistics(LibrarySession& session, const Catalogue& catalogue, uint64_t bytes,
                      ProbeStatistics& statistics, std::string& error) {
  IVelmora& object = *session.object();
  IVelmora2* second = session.object2();
  IVelmora3* third = session.object3();
  if (second == nullptr || third == nullptr) {
    error = "the library has no per-PID counters (IVelmora3)";
    return false;
  }
  std::vector<uint16_t> subtitlePids;
  for (const CatalogueProgram& program : catalogue.programs) {
    for (const CatalogueStream& stream : program.streams) {
      if (stream.subtitling.empty()) continue;
      // A PID can be listed by more than one program, but is selected and counted once.
      bool seen = false;
      for (uint16_t pid : subtitlePids) seen = seen || pid == stream.info.pid;
      if (seen) continue;
      // No canvas tracking: only the flags are counted.
      if (second->SelectSubtitleEntry(stream.info.pid, 0, 0, 0, 0, 0, 0) == S_OK) {
        // Only PIDs the library accepted are kept, so a refused one gets no display set count. The
        // vectors sized from this list below share its index.
        subtitlePids.push_back(stream.info.pid);
      }
    }
  }
  std::vector<uint64_t> sets(subtitlePids.size(), 0);
  std::vector<ClockAnchor> anchors(catalogue.programs.size());
  std::vector<uint32_t> programOfPid(subtitlePids.size(), 0);
  for (size_t p = 0; p < catalogue.programs.size(); ++p) {
    for (const CatalogueStream& stream : catalogue.programs[p].streams) {
      for (size_t k = 0; k < subtitlePids.size(); ++k) {
        if (subtitlePids[k] == stream.info.pid) programOfPid[k] = static_cast<uint32_t>(p);
      }
    }
    int64_t startPts = 0, startMs = 0;
    if (second->GetProgramStart(static_cast<uint32_t>(p), &startPts, &startMs) == S_OK) {
      // The program's start serves as the first anchor, with no packets counted yet. It stays in
      // use for a program whose subtitles never bring a newer one.
      anchors[p] = ClockAnchor{true, startPts, startMs, 0};
    }
  }
  for (;;) {
    // Set afresh on each pass, because the end of the source is recognised by a failure that
    // leaves it unchanged.
    uint32_t pid = kNoPid;
    int64_t timeMs = 0, pts = 0, clock = 0;
    uint8_t pageTimeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = -1;
    const HRESULT result = object.GetNextSubtitle(&pid, 0, 0, &timeMs, &pts, &clock, &pageTimeout,
                                                  &canvas, &width, &height, &progress);
    // E_FAIL without a PID ends the source; E_FAIL with one, or a timeout, only passes over this
    // result. Other negative results end the gathering with an error.
    if (result == E_FAIL && pid == kNoPid) break;
    if (result == E_VELMORA_TIMEOUT || result == E_FAIL) continue;
    if (result < 0) {
      error = "reading the source failed: " + DescribeResult(result);
      return false;
    }
    for (size_t k = 0; k < subtitlePids.size(); ++k) {
      if (subtitlePids[k] != pid) continue;
      if ((result & VELMORA_END_OF_DISPLAY_SET) != 0) ++sets[k];
      // The clock lies behind the PTS by off, so its place in milliseconds is timeMs less that
      // distance. At 90 ticks per millisecond, a timeMs of 10000 with off at 45000 puts the clock
      // at 9500. When off exceeds a minute either way, timeMs is taken as it stands.
      const int64_t off = TimestampDifference(pts, clock);
      const int64_t clockMs =
          off > kDamagedPtsTicks || off < -kDamagedPtsTicks ? timeMs : timeMs - off / kTicksPerMs;
      // Each later packet replaces the anchor, so the duration is measured from the last known
      // point. The packet total is taken at the same moment, to be set against packetsAtEnd.
      anchors[programOfPid[k]] = ClockAnchor{true, clock, clockMs, TotalPackets(third)};
    }
  }

  const uint64_t packetsAtEnd = TotalPackets(third);
  statistics = ProbeStatistics{};
  statistics.known = true;
  for (size_t p = 0; p < catalogue.programs.size(); ++p) {
    ProgramStatistics program;
    program.programNumber = catalogue.programs[p].programNumber;
    int64_t startPts = 0, startMs = 0;
    const bool started =
        second->GetProgramStart(static_cast<uint32_t>(p), &startPts, &startMs) == S_OK;
    if (started) program.startPts = startPts;
    // Stays negative when no clock reading is available; the program then has no duration.
    int64_t lastPcr = -1;
    const ClockAnchor& anchor = anchors[p];
    if (anchor.known && object.GetProgramClock(static_cast<uint32_t>(p), &lastPcr) == S_OK &&
        lastPcr >= 0) {
      // The clock's last reading on the library's line, which counts from
      // the first PCR: presentation runs behind the clock by what the start
      // lies after that PCR, so this is also where the last picture ends,
      // counted from the start.
      program.durationMs = ClockReadingMs(anchor, lastPcr, packetsAtEnd);
      // The source lasts as long as its longest program.
      if (!statistics.durationMs || *program.durationMs > *statistics.durationMs) {
        statistics.durationMs = program.durationMs;
      }
    }
    statistics.programs.push_back(program);
  }
  uint32_t count = 0;
  uint64_t packets = 0;
  if (third->GetPidCount(&count) == S_OK) {
    for (uint32_t i = 0; i < count; ++i) {
      PidStatistics pid;
      if (third->GetPidCounters(i, &pid.counters) != S_OK) continue;
      packets += pid.counters.packets;
      // Marks the selected PIDs, so that zero display sets can be told from a PID that was not
      // followed.
      for (size_t k = 0; k < subtitlePids.size(); ++k) {
        if (subtitlePids[k] != pid.counters.pid) continue;
        pid.subtitles = true;
        pid.displaySets = sets[k];
      }
      statistics.pids.push_back(pid);
    }
  }
  // Without a file size the counted packets stand in: 1000 packets make 188000 bytes.
  statistics.bytes = bytes != 0 ? bytes : packets * 188;
  // Keeps an unknown or zero duration from being divided by. For 188000 bytes in 2000 ms the rate
  // is 752000 bit/s; a PID with 500 of those 1000 packets gets 376000.
  if (statistics.durationMs && *statistics.durationMs > 0) {
    const double seconds = static_cast<double>(*statistics.durationMs) / 1000.0;
    statistics.bitRate = static_cast<double>(statistics.bytes) * 8.0 / seconds;
    for (PidStatistics& pid : statistics.pids) {
      pid.bitRate = static_cast<double>(pid.counters.packets * kPacketBits) / seconds;
    }
  }
  return true;
}

// Rates are held in bit/s and divided by 1000 for display, while the JSON gives them undivided.
void PrintStatisticsText(std::FILE* out, const ProbeStatistics& statistics) {
  if (!statistics.known) return;
  std::fprintf(out, "Statistics:\n");
  if (statistics.durationMs) {
    std::fprintf(out, "  Duration %s, %llu bytes, %.0f kbit/s\n",
                 FormatTimestamp(*statistics.durationMs).c_str(),
                 static_cast<unsigned long long>(statistics.bytes), statistics.bitRate / 1000.0);
  } else {
    std::fprintf(out, "  Duration unknown, %llu bytes\n",
                 static_cast<unsigned long long>(statistics.bytes));
  }
  for (const ProgramStatistics& program : statistics.programs) {
    std::fprintf(out, "  Program %u:", program.programNumber);
    if (program.startPts) {
      // PTS ticks run at 90 kHz, so 900000 prints as 10.000000 s.
      std::fprintf(out, " start %.6f s (PTS %lld)",
                   static_cast<double>(*program.startPts) / 90000.0,
                   static_cast<long long>(*program.startPts));
    } else {
      std::fprintf(out, " start unknown");
    }
    if (program.durationMs) {
      std::fprintf(out, ", duration %s", FormatTimestamp(*program.durationMs).c_str());
    }
    std::fprintf(out, "\n");
  }
  for (const PidStatistics& pid : statistics.pids) {
    const VelmoraPidCounters& c = pid.counters;
    std::fprintf(out, "  PID %u (0x%04X): %llu packets, %.1f kbit/s, %llu continuity errors", c.pid,
                 c.pid, static_cast<unsigned long long>(c.packets), pid.bitRate / 1000.0,
                 static_cast<unsigned long long>(c.continuityErrors));
    // Shown only when there are some, whereas continuity errors are printed even at 0.
    if (c.transportErrors > 0) {
      std::fprintf(out, ", %llu transport errors",
                   static_cast<unsigned long long>(c.transportErrors));
    }
    if (pid.subtitles) {
      std::fprintf(out, ", %llu display sets", static_cast<unsigned long long>(pid.displaySets));
    }
    std::fprintf(out, "\n");
  }
}

// Adds members to the object the caller has open, and neither opens nor closes it.
void SourceStatisticsJson(JsonWriter& json, const ProbeStatistics& statistics) {
  if (!statistics.known) return;
  json.Key("duration_ms");
  if (statistics.durationMs) {
    json.Int(*statistics.durationMs);
  } else {
    json.Null();
  }
  json.Key("bytes").Int(static_cast<int64_t>(statistics.bytes));
  // Adding one half before the cast rounds to the nearest whole number: 1499.6 becomes 1500, not
  // 1499.
  json.Key("bit_rate_bps").Int(static_cast<int64_t>(statistics.bitRate + 0.5));
  json.Key("pids").BeginArray();
  for (const PidStatistics& pid : statistics.pids) {
    const VelmoraPidCounters& c = pid.counters;
    json.BeginObject();
    json.Key("pid").Int(c.pid);
    json.Key("packets").Int(static_cast<int64_t>(c.packets));
    json.Key("bit_rate_bps").Int(static_cast<int64_t>(pid.bitRate + 0.5));
    json.Key("continuity_errors").Int(static_cast<int64_t>(c.continuityErrors));
    json.Key("transport_errors").Int(static_cast<int64_t>(c.transportErrors));
    json.Key("scrambled_packets").Int(static_cast<int64_t>(c.scrambledPackets));
    json.EndObject();
  }
  json.EndArray();
}

// The index is the program's place in the catalogue, which GatherStatistics follows when it fills
// programs. An index past the end writes nothing.
void ProgramStatisticsJson(JsonWriter& json, const ProbeStatistics& statistics, size_t program) {
  if (!statistics.known || program >= statistics.programs.size()) return;
  const ProgramStatistics& p = statistics.programs[program];
  json.Key("start_pts");
  if (p.startPts) {
    json.Int(*p.startPts);
    json.Key("start_time").Double(static_cast<double>(*p.startPts) / 90000.0, 6);
  } else {
    // Both start keys are written as null, so their presence does not depend on the value.
    json.Null();
    json.Key("start_time").Null();
  }
  json.Key("duration_ms");
  if (p.durationMs) {
    json.Int(*p.durationMs);
  } else {
    json.Null();
  }
}

void StreamStatisticsJson(JsonWriter& json, const ProbeStatistics& statistics, uint16_t pid) {
  if (!statistics.known) return;
  const PidStatistics* p = Find(statistics, pid);
  json.Key("packets").Int(p == nullptr ? 0 : static_cast<int64_t>(p->counters.packets));
  json.Key("bit_rate_bps").Int(p == nullptr ? 0 : static_cast<int64_t>(p->bitRate + 0.5));
  json.Key("continuity_errors")
      .Int(p == nullptr ? 0 : static_cast<int64_t>(p->counters.continuityErrors));
  // The key appears only for followed subtitle PIDs; its absence means not counted, while 0 means
  // none were completed.
  if (p != nullptr && p->subtitles) {
    json.Key("display_sets").Int(static_cast<int64_t>(p->displaySets));
  }
}

}  // namespace velmora::cli
