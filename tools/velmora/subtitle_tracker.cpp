/*
 * Joins decoded packets into display sets and turns what each set shows into subtitles with a
 * start and an end. OnPes gathers packets until one carries the end flag, then crops the canvas
 * and compares it with shown_, the one subtitle on screen. Close moves shown_ to completed_, which
 * TakeCompleted hands out. Finish must follow the last packet, or the subtitle still shown never
 * reaches completed_.
 */
#include "subtitle_tracker.h"

#include "velmora/velmora.h"

namespace velmora::cli {

// Needs shown_ to hold a subtitle, which both callers test first. It also drops the deadline, so
// the next subtitle can't inherit it.
void SubtitleTracker::Close(int64_t endMs, const char* reason) {
  DisplayedSubtitle subtitle = std::move(*shown_);
  shown_.reset();
  // A time stamp that runs backwards (a discontinuity) must not give a
  // negative duration.
  subtitle.endMs = endMs < subtitle.startMs ? subtitle.startMs : endMs;
  subtitle.endReason = reason;
  completed_.push_back(std::move(subtitle));
  deadlineMs_.reset();
}

void SubtitleTracker::OnPes(const DecodedPes& pes) {
  if (!inSet_) {
    inSet_ = true;
    setStartMs_ = pes.timeMs;
    setPts_ = pes.pts;
    setFlags_ = 0;
  }
  setFlags_ |= pes.flags;
  // The time-out byte is meaningful only when a page composition was decoded.
  if ((pes.flags & (VELMORA_PAGE_CHANGED | VELMORA_PAGE_UNCHANGED)) != 0) {
    pageTimeout_ = pes.pageTimeout;
  }
  if ((pes.flags & VELMORA_END_OF_DISPLAY_SET) == 0) return;
  inSet_ = false;

  // An expired time-out is settled before the new image is looked at. With a deadline of 5000 and
  // a set starting at 7000, the old subtitle ends at 5000, and even an identical image then starts
  // a new one.
  if (shown_ && deadlineMs_ && *deadlineMs_ <= setStartMs_) Close(*deadlineMs_, "time_out");

  SubtitleImage image;
  image.bgra = std::move(spare_);
  const bool visible = pes.palette != nullptr
                           ? CropVisibleIndexed(pes.canvas, pes.width, pes.height, pes.palette,
                                                pes.paletteCount, pes.visibleArea, image)
                           : CropVisible(pes.canvas, pes.width, pes.height, pes.visibleArea, image);
  if (shown_) {
    const bool changed = (setFlags_ & VELMORA_PAGE_CHANGED) != 0;
    if (!visible) {
      Close(setStartMs_, "cleared");
    } else if (!SamePixels(image, shown_->image)) {
      Close(setStartMs_, changed ? "page_changed" : "replaced");
    } else if (changed) {
      Close(setStartMs_, "page_changed");
    } else {
      // The same page again: it stays, and its time-out starts anew.
      shown_->flags |= setFlags_;
      if (pageTimeout_ > 0) deadlineMs_ = setStartMs_ + pageTimeout_ * int64_t{1000};
      spare_ = std::move(image.Pixels());
      return;
    }
  }
  if (!visible) {
    spare_ = std::move(image.Pixels());
    return;
  }
  DisplayedSubtitle subtitle;
  subtitle.startMs = setStartMs_;
  subtitle.pts = setPts_;
  subtitle.pageTimeout = pageTimeout_;
  subtitle.flags = setFlags_;
  subtitle.image = std::move(image);
  shown_ = std::move(subtitle);
  if (pageTimeout_ > 0) deadlineMs_ = setStartMs_ + pageTimeout_ * int64_t{1000};
}

void SubtitleTracker::Finish(std::optional<int64_t> endOfSourceMs) {
  if (!shown_) return;
  // A subtitle that starts after the last clock reading is still to be shown.
  if (endOfSourceMs && *endOfSourceMs <= shown_->startMs) endOfSourceMs.reset();
  // With a deadline of 6000, a source ending at 8000 gives 6000 and "time_out", one ending at 4000
  // gives 4000 and "end_of_source".
  if (deadlineMs_ && (!endOfSourceMs || *deadlineMs_ <= *endOfSourceMs)) {
    Close(*deadlineMs_, "time_out");
  } else if (endOfSourceMs) {
    Close(*endOfSourceMs, "end_of_source");
  } else {
    Close(shown_->startMs + kDefaultDurationMs, "end_of_stream");
  }
}

std::vector<DisplayedSubtitle> SubtitleTracker::TakeCompleted() {
  std::vector<DisplayedSubtitle> out = std::move(completed_);
  completed_.clear();
  return out;
}

}  // namespace velmora::cli
