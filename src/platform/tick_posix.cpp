/*
 * Reduces the monotonic clock to whole milliseconds: 2 s and 345678901 ns give 2345.
 */
#include <time.h>

#include "platform/tick.h"

namespace velmora::platform {

uint64_t TickCount64() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace velmora::platform
