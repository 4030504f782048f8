// Diagnostic lines of the receive loops that carry a Winsock error number.
#ifndef VELMORA_NET_DEBUG_LINES_H
#define VELMORA_NET_DEBUG_LINES_H

#include <cstdint>

namespace velmora::net {

// format holds one %d for number.
void DebugNumber(const char* format, int32_t number);
// The fixed line, then "Winsock error: N".
void DebugError(const char* line, int32_t error);

}  // namespace velmora::net

#endif
