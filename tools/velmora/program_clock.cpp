/*
 * Measures a source's last clock reading against a known PTS on the 33-bit circle to find its end.
 */
#include "program_clock.h"

namespace velmora::cli {
namespace {

constexpr int64_t kTimestampWrap = int64_t{1} << 33;
constexpr int64_t kTicksPerMs = 90;

}  // namespace

int64_t TimestampDifference(int64_t a, int64_t b) {
  // Folded into half a circle either way, so a wrap between the stamps disappears: a = 10, b =
  // 2^33 - 80 gives 90.
  int64_t d = (a - b) % kTimestampWrap;
  if (d >= kTimestampWrap / 2) d -= kTimestampWrap;
  if (d < -kTimestampWrap / 2) d += kTimestampWrap;
  return d;
}

std::optional<int64_t> EndOfSourceMs(IVelmora& object, uint32_t programIndex, bool anyPes,
                                     int64_t lastTimeMs, int64_t lastPts, int64_t startMs) {
  int64_t lastPcr = -1;
  if (!anyPes || object.GetProgramClock(programIndex, &lastPcr) != S_OK || lastPcr < 0) {
    return std::nullopt;
  }
  return lastTimeMs + TimestampDifference(lastPcr, lastPts) / kTicksPerMs + startMs;
}

}  // namespace velmora::cli
