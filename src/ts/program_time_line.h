// ProgramTimeLine: one program's time line, built from its PCRs, on which
// subtitle PTS values are placed.
//
// PCRs (ISO/IEC 13818-1, 2.4.2.2) count a 33-bit 90 kHz clock that only
// goes forward. A PCR below the previous one is a wrap only when it looks
// like one: the step forward modulo 2^33 is at most 10 s. Any other step
// back, a step forward of more than 10 s, and every PCR with the
// discontinuity_indicator set, is a discontinuity: the time line's offset
// changes there so that the new PCR maps to the time of the last one before
// the jump. The time line stands still across a splice or a join (the error
// is at most one PCR interval), so times stay monotonic.
//
// A PTS is read against the clock: of PTS + k * 2^33 the value nearest the
// current clock counts, and one more than 60 s away from it (damaged) is
// replaced by the clock. Presentation times are milliseconds from the first
// PCR. The raw clock (wraps * 2^33 + last PCR) keeps no offset.
#ifndef VELMORA_TS_PROGRAM_TIME_LINE_H
#define VELMORA_TS_PROGRAM_TIME_LINE_H

#include <cstdint>

namespace velmora::ts {

class ProgramTimeLine {
 public:
  static constexpr int64_t kWrap = int64_t{1} << 33;
  static constexpr int64_t kJumpThreshold = 900000;  // 10 s
  static constexpr int64_t kPtsTolerance = 5400000;  // 60 s
  static constexpr int64_t kTicksPerMs = 90;
  static constexpr int64_t kNone = -1;

  // Takes one 33-bit PCR base with its discontinuity_indicator.
  void FeedPcr(int64_t pcrBase, bool discontinuity);
  // Forgets the last PCR, the wraps and the offset; the origin stays, so a
  // stream read again from its start repeats its times.
  void Restart();

  // True once a PCR has been seen.
  bool started() const { return origin_ != kNone; }
  int64_t origin() const { return origin_; }
  int64_t lastPcr() const { return lastPcr_; }
  int64_t wrapCount() const { return wrapCount_; }
  // wraps * 2^33 + last PCR, without the offset.
  int64_t RawClock() const { return wrapCount_ * kWrap + lastPcr_; }
  // Milliseconds from the origin on the time line for a 33-bit PTS, signed
  // division truncating toward zero.
  int64_t PresentationTimeMs(int64_t pts) const;

 private:
  int64_t lastPcr_ = kNone;
  int64_t wrapCount_ = 0;
  int64_t offset_ = 0;
  int64_t origin_ = kNone;
};

}  // namespace velmora::ts

#endif
