// What one subtitle stream carried over a run, for velmora report: display
// sets, time on screen, gaps in its data, display sets that never got their
// end segment, and PTS faults. Fed with the stream's decoded PES packets and
// with the program clock as time passes; all times are on the player's time
// line (milliseconds from the program's start).
#ifndef VELMORA_TOOLS_PRESENCE_TRACKER_H
#define VELMORA_TOOLS_PRESENCE_TRACKER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "subtitle_tracker.h"

namespace velmora::cli {

// A PTS this far from the program clock is reported as far from it.
inline constexpr int64_t kFarFromClockMs = 30000;

struct PresenceGap {
  int64_t startMs = 0;
  int64_t endMs = 0;
};

struct PtsFault {
  int64_t atMs = 0;       // on the clock: where in the programme it happened
  int64_t stepMs = 0;     // backwards: how far back; far_from_clock: PTS minus clock
  const char* kind = "";  // "backwards" or "far_from_clock"
};

// Something a live run reports as it happens.
struct PresenceEvent {
  const char* type = "";  // stream_appeared, gap_began, gap_ended, unended_display_set,
                          // pts_backwards, pts_far_from_clock
  int64_t atMs = 0;
  int64_t startMs = 0;  // gap_ended: where the gap began
  int64_t valueMs = 0;  // PTS faults: their step
};

struct PresenceSummary {
  bool carried = false;  // any subtitle data decoded
  int64_t firstMs = 0;
  int64_t lastMs = 0;
  uint64_t displaySets = 0;
  int64_t onScreenMs = 0;
  std::vector<PresenceGap> gaps;            // longer than the limit
  std::vector<int64_t> unendedDisplaySets;  // their starts
  std::vector<PtsFault> ptsFaults;
};

// One decoded PES as the presence tracker needs it: the subtitle tracker's
// view plus where the program clock stood.
struct PresencePes {
  DecodedPes pes;            // timeMs on the player's time line
  int64_t clockMs = 0;       // the program clock on the player's time line
  int64_t ptsStepTicks = 0;  // this PTS minus the stream's last one (33-bit circle)
  bool firstPts = true;      // no PTS before on this stream
  int64_t ptsMinusClockTicks = 0;
};

class PresenceTracker {
 public:
  explicit PresenceTracker(int64_t gapLimitMs) : gapLimitMs_(gapLimitMs) {}

  void OnPes(const PresencePes& pes);
  // The program clock has reached clockMs: a gap over the limit begins.
  void OnClock(int64_t clockMs);
  // The run is over; endMs is the programme's end when known.
  void Finish(std::optional<int64_t> endMs);

  std::vector<PresenceEvent> TakeEvents();
  const PresenceSummary& summary() const { return summary_; }
  // A gap over the limit has begun and no data has come since.
  bool gapOpen() const { return gapOpen_; }

 private:
  void AddOnScreen();
  void Event(const char* type, int64_t atMs, int64_t startMs = 0, int64_t valueMs = 0);

  int64_t gapLimitMs_;
  PresenceSummary summary_;
  SubtitleTracker subtitles_;
  // The data's latest time so far; a gap is measured from it.
  int64_t latestMs_ = 0;
  bool gapOpen_ = false;
  // A display set began (page composition met) and its end segment has not come.
  bool setOpen_ = false;
  bool setHasPage_ = false;
  int64_t setStartMs_ = 0;
  std::vector<PresenceEvent> events_;
};

}  // namespace velmora::cli

#endif
