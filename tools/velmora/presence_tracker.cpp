/*
 * Turns one stream's decoded packets and clock readings into a running summary and a queue of
 * events. OnClock announces a gap while it lasts; OnPes or Finish records it once its end is
 * known, all three measuring from the latest data time. Display sets are followed across packets
 * by a small open/closed state that Finish settles, so Finish has to come last.
 */
#include "presence_tracker.h"

#include "velmora/velmora.h"

namespace velmora::cli {

namespace {
constexpr int64_t kTicksPerMs = 90;
constexpr int32_t kPageFlags = VELMORA_PAGE_CHANGED | VELMORA_PAGE_UNCHANGED;
}  // namespace

void PresenceTracker::Event(const char* type, int64_t atMs, int64_t startMs, int64_t valueMs) {
  events_.push_back(PresenceEvent{type, atMs, startMs, valueMs});
}

void PresenceTracker::AddOnScreen() {
  for (const DisplayedSubtitle& shown : subtitles_.TakeCompleted()) {
    summary_.onScreenMs += shown.endMs - shown.startMs;
  }
}

void PresenceTracker::OnPes(const PresencePes& in) {
  const int64_t timeMs = in.pes.timeMs;
  // Before any data the gap counts from 0: with a limit of 10000, a first packet at 12000 records
  // the gap 0 to 12000, but sends stream_appeared and no gap_ended.
  if (!summary_.carried) {
    summary_.carried = true;
    summary_.firstMs = timeMs;
    latestMs_ = timeMs;
    if (timeMs > gapLimitMs_) summary_.gaps.push_back({0, timeMs});
    Event("stream_appeared", timeMs);
  } else if (timeMs > latestMs_) {
    if (timeMs - latestMs_ > gapLimitMs_) {
      summary_.gaps.push_back({latestMs_, timeMs});
      Event("gap_ended", timeMs, latestMs_);
    }
    latestMs_ = timeMs;
  }
  gapOpen_ = false;
  summary_.lastMs = timeMs;

  // A PTS that steps back on its own stream; a wrap of the 33-bit counter
  // is a step forward.
  if (!in.firstPts && in.ptsStepTicks < 0) {
    // Division truncates towards zero, so a step of -45 ticks is still recorded, as 0 ms.
    const int64_t step = in.ptsStepTicks / kTicksPerMs;
    summary_.ptsFaults.push_back({in.clockMs, step, "backwards"});
    Event("pts_backwards", in.clockMs, 0, step);
  }
  const int64_t offClock = in.ptsMinusClockTicks / kTicksPerMs;
  if (offClock > kFarFromClockMs || offClock < -kFarFromClockMs) {
    summary_.ptsFaults.push_back({in.clockMs, offClock, "far_from_clock"});
    Event("pts_far_from_clock", in.clockMs, 0, offClock);
  }

  // Display sets: one begins with its page composition and ends with its end
  // segment (EN 300 743 7.2.1, 7.2.7); a second page composition before
  // that end leaves the first without one.
  const int32_t flags = in.pes.flags;
  if ((flags & kPageFlags) != 0) {
    if (setOpen_ && setHasPage_) {
      summary_.unendedDisplaySets.push_back(setStartMs_);
      ++summary_.displaySets;
      Event("unended_display_set", setStartMs_);
      setOpen_ = false;
    }
    // A set already open without a page keeps its earlier start, and the two parts count as one
    // set.
    if (!setOpen_) setStartMs_ = timeMs;
    setOpen_ = true;
    setHasPage_ = true;
  } else if (!setOpen_) {
    setOpen_ = true;
    setHasPage_ = false;
    setStartMs_ = timeMs;
  }
  if ((flags & VELMORA_END_OF_DISPLAY_SET) != 0) {
    ++summary_.displaySets;
    setOpen_ = false;
  }
  subtitles_.OnPes(in.pes);
  AddOnScreen();
}

void PresenceTracker::OnClock(int64_t clockMs) {
  const int64_t since = summary_.carried ? latestMs_ : 0;
  if (!gapOpen_ && clockMs - since > gapLimitMs_) {
    gapOpen_ = true;
    Event("gap_began", clockMs, since);
  }
}

void PresenceTracker::Finish(std::optional<int64_t> endMs) {
  if (setOpen_ && setHasPage_) {
    summary_.unendedDisplaySets.push_back(setStartMs_);
    ++summary_.displaySets;
    Event("unended_display_set", setStartMs_);
  }
  setOpen_ = false;
  subtitles_.Finish(endMs);
  AddOnScreen();
  // Without a known end, a gap still running is left out of the summary.
  if (!endMs) return;
  const int64_t since = summary_.carried ? latestMs_ : 0;
  if (*endMs - since > gapLimitMs_) summary_.gaps.push_back({since, *endMs});
}

std::vector<PresenceEvent> PresenceTracker::TakeEvents() {
  std::vector<PresenceEvent> out = std::move(events_);
  // A moved-from vector holds unspecified contents, so it is emptied explicitly before reuse.
  events_.clear();
  return out;
}

}  // namespace velmora::cli
