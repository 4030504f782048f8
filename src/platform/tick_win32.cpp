/*
 * Passes on the system's own 64-bit count of milliseconds since it started.
 */
#include <windows.h>

#include "platform/tick.h"

namespace velmora::platform {

uint64_t TickCount64() { return static_cast<uint64_t>(GetTickCount64()); }

}  // namespace velmora::platform
