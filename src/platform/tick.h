// The millisecond tick counter: monotonic, 64 bits, arbitrary origin.
#ifndef VELMORA_PLATFORM_TICK_H
#define VELMORA_PLATFORM_TICK_H

#include <cstdint>

namespace velmora::platform {

uint64_t TickCount64();

}  // namespace velmora::platform

#endif
