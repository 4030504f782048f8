// Reading one source for velmora report and velmora monitor: every
// subtitling entry of every PID followed through retrieval.
#include "report_source_run.h"

#include <algorithm>
#include <chrono>

#include "clock_reading.h"
#include "commands.h"
#include "exit_codes.h"
#include "report_printer.h"
#include "result_text.h"
#include "source_spool.h"
#include "source_url.h"

namespace velmora::cli {
namespace {

// ReadPass puts this in pid before each GetNextSubtitle call. An E_FAIL that leaves it there is
// taken as the end of the source, while an E_FAIL that names a PID lets the pass go on.
constexpr uint32_t kNoPid = 0xFFFFFFFF;
// Beyond this the library takes the clock for a damaged PTS.
constexpr int64_t kDamagedPtsTicks = 60 * 1000 * kTicksPerMs;

// Searches the library's counter list by index for the PID. The caller's counters are written only
// on a match, so a missing interface, a failed call or an unlisted PID leaves the earlier values
// in place.
bool FindPidCounters(IVelmora3* object, uint32_t pid, VelmoraPidCounters& counters) {
  uint32_t count = 0;
  if (object == nullptr || object->GetPidCount(&count) != S_OK) return false;
  for (uint32_t i = 0; i < count; ++i) {
    VelmoraPidCounters c{};
    if (object->GetPidCounters(i, &c) == S_OK && c.pid == pid) {
      counters = c;
      return true;
    }
  }
  return false;
}

// Adds one ReportProgram per catalogue program and one ReportStream per subtitling entry. The
// index p is stored as programIndex, which is right only because Run empties both lists first and
// programs are pushed in catalogue order.
void ListStreams(const Catalogue& catalogue, int64_t gapLimitMs, SourceReport& report) {
  for (size_t p = 0; p < catalogue.programs.size(); ++p) {
    const CatalogueProgram& program = catalogue.programs[p];
    ReportProgram rp;
    rp.programNumber = program.programNumber;
    for (const CatalogueService& service : catalogue.services) {
      // The search does not stop at a match, so if two services carry the same number the later
      // one gives the name and provider.
      if (service.serviceId != program.programNumber) continue;
      rp.serviceName = service.name;
      rp.provider = service.provider;
    }
    report.programs.push_back(rp);
    for (const CatalogueStream& stream : program.streams) {
      bool seen = false;  // a PID listed by two programs is followed once
      // The check runs before this stream's own entries are added, so several entries of one PID
      // do not shut each other out. Only an earlier listing that had subtitling entries does.
      for (const ReportStream& s : report.streams) seen = seen || s.pid == stream.info.pid;
      if (seen) continue;
      for (size_t k = 0; k < stream.subtitling.size(); ++k) {
        const VelmoraSubtitlingInfo& entry = stream.subtitling[k];
        ReportStream s;
        s.programIndex = static_cast<uint32_t>(p);
        s.pid = stream.info.pid;
        s.entryIndex = static_cast<uint32_t>(k);
        s.language = LanguageText(entry.language);
        // The entry's own language comes first, then the stream's, then "und", so the field is not
        // left empty.
        if (s.language.empty()) s.language = stream.language;
        if (s.language.empty()) s.language = "und";
        s.compositionPage = entry.compositionPageId;
        s.ancillaryPage = entry.ancillaryPageId;
        s.subtitlingType = entry.subtitlingType;
        s.presence = PresenceTracker(gapLimitMs);
        report.streams.push_back(std::move(s));
      }
    }
  }
}

// The program's start on the library's time line, once the library knows it.
void LearnProgramStart(IVelmora2* object, uint32_t index, ReportProgram& program) {
  int64_t startPts = 0, startMs = 0;
  const HRESULT result =
      object == nullptr ? E_NOINTERFACE : object->GetProgramStart(index, &startPts, &startMs);
  // S_FALSE keeps the question open, and OnSubtitle and OnClock ask again while startPending is
  // set. Any other answer, failures included, ends the asking until the next pass.
  program.startPending = result == S_FALSE;
  if (result != S_OK) return;
  program.startKnown = true;
  program.startMs = startMs;
  // The start serves as an anchor only while there is none. One set by OnSubtitle is a later
  // reading with its own packet count and must not be replaced by the start.
  if (!program.anchor.known) {
    program.anchor = ClockAnchor{true, startPts, startMs, 0};
  }
}

// Moves a library time onto the line that begins at the program's start: with startMs 1500, 4000
// becomes 2500. Until the start is known the time passes through unchanged.
int64_t PlayerMs(const ReportProgram& program, int64_t libraryMs) {
  return program.startKnown ? libraryMs - program.startMs : libraryMs;
}

// What the program clock's reading at libraryMs (on the library's line, from
// the first PCR) presents, on the player's line: presentation runs behind
// the clock by what the start lies after the first PCR, which the player's
// line takes off again.
int64_t PresentedMs(const ReportProgram& program, int64_t libraryMs) {
  // Both cases come to libraryMs itself: with startMs 1500, 4000 gives 2500 + 1500 = 4000, and
  // with no known start nothing is taken off or added.
  return PlayerMs(program, libraryMs) + (program.startKnown ? program.startMs : 0);
}

// The program clock on the player's time line, when it can be placed.
std::optional<int64_t> ClockMs(IVelmora& object, uint32_t index, const ReportProgram& program,
                               uint64_t packetsNow) {
  // Needs an anchor and a PCR that is not negative; otherwise the answer is empty. OnClock then
  // skips the program, and ReadPass hands the empty value on to Finish.
  int64_t lastPcr = -1;
  if (!program.anchor.known || object.GetProgramClock(index, &lastPcr) != S_OK || lastPcr < 0) {
    return std::nullopt;
  }
  return PresentedMs(program, ClockReadingMs(program.anchor, lastPcr, packetsNow));
}

// Packets of every PID read so far.
uint64_t TotalPackets(IVelmora3* object) {
  // This sum is stored in each anchor OnSubtitle sets and passed again to ClockReadingMs, so both
  // must be counted the same way. A PID whose counters cannot be read adds nothing.
  uint32_t count = 0;
  uint64_t packets = 0;
  if (object == nullptr || object->GetPidCount(&count) != S_OK) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    VelmoraPidCounters c{};
    if (object->GetPidCounters(i, &c) == S_OK) packets += c.packets;
  }
  return packets;
}

// Carries one source through its whole reading. Run opens and lists it, then calls ReadPass once
// per subtitling entry index; ReadPass feeds OnSubtitle and OnClock, which update the presence
// trackers and send out what these report through Emit. The options, report, event output and
// observer belong to the caller and must outlive the object; the library session is its own.
class SourceRun {
 public:
  SourceRun(const ReportOptions& options, SourceReport& report, EventOut& events,
            SourceObserver* observer)
      : options_(options), report_(report), events_(events), observer_(observer) {}

  int Run() {
    report_.streams.clear();
    report_.programs.clear();
    const bool live = IsLiveSource(report_.source);
    report_.live = live;
    SourceSpool spool;
    std::string error;
    // A live source goes to the library by its URL; anything else passes through the spool, which
    // may replace the path with that of a temporary copy.
    if (!live && !spool.Prepare(report_.source, error)) {
      ReportError(error);
      return kExitSource;
    }
    bool complete = false;
    int status = OpenAndAnalyze(session_, live ? report_.source : spool.path(), complete);
    if (status != kExitOk) return status;
    report_.complete = complete;
    Catalogue catalogue;
    const HRESULT result = ReadCatalogue(*session_.object(), catalogue);
    if (result != S_OK) {
      ReportError(report_.source + ": reading the catalogue failed: " + DescribeResult(result));
      return kExitLibrary;
    }
    report_.integrity = catalogue.integrity;
    ListStreams(catalogue, GapLimitMs(), report_);
    uint32_t passes = 0;
    // The highest entry index decides the number of passes: one PID with three entries and another
    // with one make three. Without subtitling streams it stays 0 and no retrieval takes place.
    for (const ReportStream& s : report_.streams) passes = std::max(passes, s.entryIndex + 1);
    // A live source is read once: one subtitling entry per PID.
    if (live && passes > 1) {
      ReportWarning(report_.source +
                    ": a live source is read once; only the first subtitling "
                    "entry of each PID is followed");
      passes = 1;
    }
    for (uint32_t pass = 0; pass < passes; ++pass) {
      status = ReadPass(pass);
      if (status != kExitOk) return status;
    }
    // The last reading comes after all passes, since PollCounters works at intervals and may not
    // run at all. A PID that is not found keeps its earlier counters.
    for (ReportStream& s : report_.streams) {
      FindPidCounters(session_.object3(), s.pid, s.counters);
    }
    return kExitOk;
  }

 private:
  // A text that ParseSourceUrl refuses counts as not live and its reason is dropped here, so Run
  // goes on to treat it as a path.
  static bool IsLiveSource(const std::string& source) {
    SourceUrl url;
    std::string error;
    return ParseSourceUrl(source, url, error) && url.kind != SourceUrl::Kind::kFile;
  }

  // The widening comes before the multiplication, so a large number of seconds cannot overflow an
  // int.
  int64_t GapLimitMs() const { return int64_t{options_.gapSeconds} * 1000; }

  // Decides which streams a pass selects, feeds and finishes. In a live run the streams of later
  // entries stay in the report but belong to no pass.
  bool InPass(const ReportStream& s, uint32_t pass) const {
    return s.entryIndex == pass && (pass == 0 || !report_.live);
  }

  // Stops at the first stream that cannot be selected. The pass number can stand for the entry
  // number because InPass admits only streams whose entryIndex equals it.
  int Select(uint32_t pass) {
    IVelmora2* second = session_.object2();
    for (size_t i = 0; i < report_.streams.size(); ++i) {
      const ReportStream& s = report_.streams[i];
      if (!InPass(s, pass)) continue;
      // No canvas tracking is needed beyond what cropping uses.
      const HRESULT result =
          second != nullptr
              ? second->SelectSubtitleEntry(s.pid, pass, static_cast<uint32_t>(i), 0, 0, 0, 1)
              : session_.object()->SelectSubtitleStream(s.pid, static_cast<uint32_t>(i), 0, 0, 0,
                                                        1);
      if (result != S_OK) {
        ReportError(report_.source + ": selecting PID " + std::to_string(s.pid) +
                    " failed: " + DescribeResult(result));
        return kExitLibrary;
      }
    }
    return kExitOk;
  }

  // Taking the events hands each one on once. When a gap begins, the PID's packet count is held
  // against the one noted at its last data: still 500 means the PID itself went quiet, and
  // stream_vanished goes out ahead of gap_began; 503 means packets still arrive and only the gap
  // is told.
  void Emit(ReportStream& s) {
    for (const PresenceEvent& event : s.presence.TakeEvents()) {
      if (std::string_view(event.type) == "gap_began" && s.presence.summary().carried) {
        VelmoraPidCounters now{};
        if (FindPidCounters(session_.object3(), s.pid, now) && now.packets == s.packetsAtLastData) {
          events_.Write(EventLine(report_.source, s,
                                  PresenceEvent{"stream_vanished", event.atMs, event.startMs, 0}));
        }
      }
      events_.Write(EventLine(report_.source, s, event));
    }
  }

  // The counters once a second at most: continuity and transport errors
  // go out as events as they rise, and an observer sees the report.
  void PollCounters(uint32_t pass) {
    // With no event output and no observer nobody would see the result, so the counter calls are
    // saved.
    if (!events_.enabled() && observer_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPoll_ < std::chrono::seconds(1)) return;
    lastPoll_ = now;
    IVelmora3* third = session_.object3();
    uint32_t count = 0;
    uint64_t packets = 0;
    if (third != nullptr && third->GetPidCount(&count) == S_OK) {
      for (uint32_t i = 0; i < count; ++i) {
        VelmoraPidCounters c{};
        if (third->GetPidCounters(i, &c) == S_OK) packets += c.packets;
      }
    }
    report_.packets = packets;
    for (ReportStream& s : report_.streams) {
      if (!InPass(s, pass)) continue;
      VelmoraPidCounters c{};
      if (!FindPidCounters(third, s.pid, c)) continue;
      // s.counters holds the previous poll's values, so only the rise is reported: from 4 to 7
      // gives 3 added and a total of 7. It is replaced after both comparisons, or errors would be
      // told twice or missed.
      if (c.continuityErrors > s.counters.continuityErrors) {
        events_.Write(CounterEventLine(report_.source, s, "continuity_errors",
                                       c.continuityErrors - s.counters.continuityErrors,
                                       c.continuityErrors));
      }
      if (c.transportErrors > s.counters.transportErrors) {
        events_.Write(CounterEventLine(report_.source, s, "transport_errors",
                                       c.transportErrors - s.counters.transportErrors,
                                       c.transportErrors));
      }
      s.counters = c;
    }
    if (observer_ != nullptr) observer_->OnProgress(report_);
  }

  void OnSubtitle(uint32_t pass, uint32_t pid, int32_t flags, int64_t timeMs, int64_t pts,
                  int64_t clock, uint8_t pageTimeout, const uint8_t* canvas, int32_t width,
                  int32_t height) {
    for (ReportStream& s : report_.streams) {
      if (s.pid != pid || !InPass(s, pass)) continue;
      ReportProgram& program = report_.programs[s.programIndex];
      if (program.startPending) LearnProgramStart(session_.object2(), s.programIndex, program);
      // The PTS's lead over the clock, in ticks. With timeMs 10000, a lead of 500 ms puts the
      // clock at 9500; a difference of more than 60 s either way leaves it at 10000.
      const int64_t offClock = TimestampDifference(pts, clock);
      // Where the clock stood, on the library's line: the PTS's place, less
      // its lead over the clock; a PTS the library found damaged stands at
      // the clock already.
      const int64_t clockLineMs = offClock > kDamagedPtsTicks || offClock < -kDamagedPtsTicks
                                      ? timeMs
                                      : timeMs - offClock / kTicksPerMs;
      // Each subtitle replaces the anchor, so later clock readings start from the newest known
      // point. Clock, time and packet total must be taken together, as ClockReadingMs relates
      // them.
      program.anchor = ClockAnchor{true, clock, clockLineMs, TotalPackets(session_.object3())};
      PresencePes in;
      // The result of GetNextSubtitle doubles as a set of flags; only its low four bits reach the
      // tracker.
      in.pes.flags = flags & 15;
      in.pes.timeMs = PlayerMs(program, timeMs);
      in.pes.pts = pts;
      in.pes.pageTimeout = pageTimeout;
      in.pes.canvas = canvas;
      in.pes.width = width;
      in.pes.height = height;
      VelmoraRect area;
      // If the area cannot be had, visibleArea keeps its default value, and the observer is given
      // that as well.
      if (session_.object2() != nullptr && session_.object2()->GetVisibleArea(pid, &area) == S_OK) {
        in.pes.visibleArea = CanvasArea{area.left, area.top, area.right, area.bottom};
      }
      in.clockMs = PresentedMs(program, clockLineMs);
      // firstPts and the step both depend on the state before this PES, so anyPts and lastPts may
      // be updated only after them. The first PES has a step of 0.
      in.firstPts = !s.anyPts;
      in.ptsStepTicks = s.anyPts ? TimestampDifference(pts, s.lastPts) : 0;
      // The raw difference goes in, even where it was too large to be used for placing the clock.
      in.ptsMinusClockTicks = offClock;
      s.anyPts = true;
      s.lastPts = pts;
      s.presence.OnPes(in);
      if (observer_ != nullptr && (flags & VELMORA_END_OF_DISPLAY_SET) != 0) {
        // The pointer difference gives the index into report.streams that the observer expects. It
        // holds because the list does not change during a pass.
        observer_->OnShown(static_cast<size_t>(&s - report_.streams.data()), canvas, width, height,
                           in.pes.visibleArea);
      }
      VelmoraPidCounters c{};
      if (FindPidCounters(session_.object3(), s.pid, c)) s.packetsAtLastData = c.packets;
      Emit(s);
    }
  }

  // Tells the trackers the time even when no subtitle arrives, so that a silence can be noticed
  // while it lasts. Programs whose clock cannot be placed are passed over.
  void OnClock(uint32_t pass) {
    for (size_t p = 0; p < report_.programs.size(); ++p) {
      ReportProgram& program = report_.programs[p];
      if (program.startPending)
        LearnProgramStart(session_.object2(), static_cast<uint32_t>(p), program);
      const std::optional<int64_t> clock = ClockMs(*session_.object(), static_cast<uint32_t>(p),
                                                   program, TotalPackets(session_.object3()));
      if (!clock) continue;
      for (ReportStream& s : report_.streams) {
        if (s.programIndex != p || !InPass(s, pass)) continue;
        s.presence.OnClock(*clock);
        Emit(s);
      }
    }
  }

  int ReadPass(uint32_t pass) {
    if (pass > 0) session_.object()->Rewind();
    for (size_t p = 0; p < report_.programs.size(); ++p) {
      ReportProgram& program = report_.programs[p];
      // After a rewind the old anchor belongs to the end of the source. Clearing it also lets
      // LearnProgramStart set the start as anchor again, which it does only when none is known.
      program.anchor = ClockAnchor{};
      LearnProgramStart(session_.object2(), static_cast<uint32_t>(p), program);
    }
    const int status = Select(pass);
    if (status != kExitOk) return status;
    for (;;) {
      // These are set afresh for each call, since a PID left from the last round would hide the
      // end of the source.
      uint32_t pid = kNoPid;
      int64_t timeMs = 0, pts = 0, clock = 0;
      uint8_t pageTimeout = 0;
      uint8_t* canvas = nullptr;
      int32_t width = 0, height = 0, progress = -1;
      // Stopping does not leave the loop. Reading goes on until the library reports the end, so
      // the closing steps below run for a stopped live source too.
      if (report_.live && LiveStopDue()) session_.object()->Stop();
      const HRESULT result = session_.object()->GetNextSubtitle(
          &pid, 0, 0, &timeMs, &pts, &clock, &pageTimeout, &canvas, &width, &height, &progress);
      if (result == E_FAIL && pid == kNoPid) break;  // the end of the source
      // A timeout, or an E_FAIL with a PID, falls through to the clock and counter steps and the
      // loop tries again. Other negative results end the run without finishing the trackers.
      if (result < 0 && result != E_FAIL && result != E_VELMORA_TIMEOUT) {
        ReportError(report_.source + ": reading subtitles failed: " + DescribeResult(result));
        return kExitLibrary;
      }
      if (result >= 0 && (result & VELMORA_NOT_SUBTITLE_DATA) == 0) {
        OnSubtitle(pass, pid, result, timeMs, pts, clock, pageTimeout, canvas, width, height);
      }
      // A file read without event output skips this; its trackers hear of the time from the
      // subtitles and from Finish.
      if (report_.live || events_.enabled()) OnClock(pass);
      PollCounters(pass);
    }
    for (size_t p = 0; p < report_.programs.size(); ++p) {
      ReportProgram& program = report_.programs[p];
      const std::optional<int64_t> end = ClockMs(*session_.object(), static_cast<uint32_t>(p),
                                                 program, TotalPackets(session_.object3()));
      // Keeps the latest end over all passes: 60000 from the first and 59980 from the second leave
      // 60000.
      if (end) program.endMs = std::max(program.endMs.value_or(*end), *end);
      for (ReportStream& s : report_.streams) {
        if (s.programIndex != p || !InPass(s, pass)) continue;
        // Finish may bring out further events, so Emit must follow it.
        s.presence.Finish(end);
        Emit(s);
      }
    }
    return kExitOk;
  }

  const ReportOptions& options_;
  SourceReport& report_;
  EventOut& events_;
  SourceObserver* observer_;
  LibrarySession session_;
  std::chrono::steady_clock::time_point lastPoll_{};
};

}  // namespace

int ReadSource(const ReportOptions& options, SourceReport& report, EventOut& events,
               SourceObserver* observer) {
  // Each call has its own SourceRun and so its own session and poll time; nothing of them carries
  // over to another source.
  SourceRun run(options, report, events, observer);
  return run.Run();
}

}  // namespace velmora::cli
