/*
 * Passes diagnostic lines on to the platform's debug output, formatting a number into them where
 * one is given.
 */
#include "component/diagnostics.h"

#include <cstdio>

#include "platform/debug_output.h"

namespace velmora::component {

void Diagnose(const char* line) { platform::DebugLine(line); }

void Diagnose(const char* format, int64_t value) {
  char line[160];
  // A line longer than 159 characters is cut, still terminated.
  const int n = std::snprintf(line, sizeof line, format, static_cast<long long>(value));
  if (n > 0) platform::DebugLine(line);
}

}  // namespace velmora::component
