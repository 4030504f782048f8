/*
 * Follows a program's PCRs through wraps and jumps, and turns a PTS into milliseconds from the
 * first PCR.
 */
#include "ts/program_time_line.h"

namespace velmora::ts {

void ProgramTimeLine::FeedPcr(int64_t pcrBase, bool discontinuity) {
  if (lastPcr_ != kNone) {
    const int64_t step = pcrBase - lastPcr_;
    bool jump = discontinuity || step > kJumpThreshold;
    if (!jump && step < 0) {
      // From 8589934000 to 500 the step plus 2^33 is 1092 ticks, so this is a wrap.
      if (step + kWrap <= kJumpThreshold) {
        ++wrapCount_;
      } else {
        jump = true;
      }
    }
    if (jump) offset_ += lastPcr_ - pcrBase;
  }
  lastPcr_ = pcrBase;
  if (origin_ == kNone) origin_ = pcrBase;
}

void ProgramTimeLine::Restart() {
  lastPcr_ = kNone;
  wrapCount_ = 0;
  offset_ = 0;
}

int64_t ProgramTimeLine::PresentationTimeMs(int64_t pts) const {
  int64_t ticks = wrapCount_ * kWrap + pts;
  if (lastPcr_ != kNone) {
    const int64_t clock = RawClock();
    const int64_t distance = ticks - clock;
    // Around a wrap, PTS and PCR can lie on different sides of it; one wrap either way brings them
    // together.
    if (distance > kWrap / 2) {
      ticks -= kWrap;
    } else if (distance < -kWrap / 2) {
      ticks += kWrap;
    }
    if (ticks - clock > kPtsTolerance || clock - ticks > kPtsTolerance) ticks = clock;
  }
  return (ticks + offset_ - origin_) / kTicksPerMs;
}

}  // namespace velmora::ts
