/*
 * Formats error numbers into a 128-byte line, cutting longer text, and passes them to the debug
 * output; DebugError writes two separate lines.
 */
#include "net/debug_lines.h"

#include <cstdio>

#include "platform/debug_output.h"

namespace velmora::net {

void DebugNumber(const char* format, int32_t number) {
  char line[128];
  std::snprintf(line, sizeof line, format, static_cast<int>(number));
  platform::DebugLine(line);
}

void DebugError(const char* line, int32_t error) {
  platform::DebugLine(line);
  DebugNumber("Winsock error: %d\n", error);
}

}  // namespace velmora::net
