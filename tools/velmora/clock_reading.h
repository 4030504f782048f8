// Placing the program clock's last reading on the library's time line, for
// the end of a programme in velmora probe and report.
//
// The tool sees the clock only through GetNextSubtitle (the wrap-extended
// clock beside a PES and its time) and GetProgramClock (the last PCR), so
// it reckons forward from the last PES: right unless the PCR jumped since
// (a damaged or spliced stream), which the library's time line holds still
// for but a difference of raw values does not. The packets read tell such a
// jump: the time they would have taken at the rate seen up to the anchor.
#ifndef VELMORA_TOOLS_CLOCK_READING_H
#define VELMORA_TOOLS_CLOCK_READING_H

#include <cstdint>

namespace velmora::cli {

inline constexpr int64_t kTicksPerMs = 90;
inline constexpr int64_t kTimestampWrap = int64_t{1} << 33;

// a - b on the 33-bit circle of time stamps.
inline int64_t TimestampDifference(int64_t a, int64_t b) {
  int64_t d = (a - b) % kTimestampWrap;
  if (d >= kTimestampWrap / 2) d -= kTimestampWrap;
  if (d < -kTimestampWrap / 2) d += kTimestampWrap;
  return d;
}

// A known place of the clock on the library's line.
struct ClockAnchor {
  bool known = false;
  int64_t ticks = 0;     // 90 kHz
  int64_t ms = 0;        // on the library's line (from the first PCR)
  uint64_t packets = 0;  // of the whole source read by then; 0: not counted
};

// The library-line milliseconds of lastPcr reckoned from the anchor; when
// the packets read after the anchor would have taken far less time at the
// rate before it (under half, 5 s of slack), the packets' time instead.
int64_t ClockReadingMs(const ClockAnchor& anchor, int64_t lastPcr, uint64_t packetsNow);

}  // namespace velmora::cli

#endif
