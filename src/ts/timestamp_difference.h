// Differences of 33-bit PTS/PCR base values (ISO/IEC 13818-1 2.4.3.7), which
// wrap about every 26.5 hours.
#ifndef VELMORA_TS_TIMESTAMP_DIFFERENCE_H
#define VELMORA_TS_TIMESTAMP_DIFFERENCE_H

#include <cstdint>

namespace velmora::ts {

inline constexpr int64_t kTimestampWrap = int64_t{1} << 33;

// a - b on the 33-bit circle: the shorter way round, in (-2^32, 2^32].
constexpr int64_t TimestampDifference(int64_t a, int64_t b) {
  int64_t d = (a - b) % kTimestampWrap;
  if (d >= kTimestampWrap / 2) d -= kTimestampWrap;
  if (d < -kTimestampWrap / 2) d += kTimestampWrap;
  return d;
}

}  // namespace velmora::ts

#endif
