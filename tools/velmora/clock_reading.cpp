/*
 * Reckons the last PCR's time by ticks, then checks it against the packet rate.
 */
#include "clock_reading.h"

namespace velmora::cli {
namespace {

// Below this the rate before the anchor is too uncertain to judge by.
constexpr int64_t kShortestRateSpanMs = 200;
constexpr int64_t kSlackMs = 5000;

}  // namespace

int64_t ClockReadingMs(const ClockAnchor& anchor, int64_t lastPcr, uint64_t packetsNow) {
  const int64_t byClock = anchor.ms + TimestampDifference(lastPcr, anchor.ticks) / kTicksPerMs;
  // Zero packets would divide by zero, and a count below the anchor's would wrap the unsigned
  // difference.
  if (anchor.packets == 0 || anchor.ms < kShortestRateSpanMs || packetsNow < anchor.packets) {
    return byClock;
  }
  const double msPerPacket = static_cast<double>(anchor.ms) / static_cast<double>(anchor.packets);
  const int64_t byPackets =
      anchor.ms +
      static_cast<int64_t>(msPerPacket * static_cast<double>(packetsNow - anchor.packets));
  const int64_t runByClock = byClock - anchor.ms;
  const int64_t runByPackets = byPackets - anchor.ms;
  // A 10 s run by packets lets the clock claim up to 25 s before it is overruled.
  if (runByClock > 2 * runByPackets + kSlackMs || runByClock < 0) return byPackets;
  return byClock;
}

}  // namespace velmora::cli
