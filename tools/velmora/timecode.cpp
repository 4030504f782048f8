#include "timecode.h"

#include <cstdio>

namespace velmora::cli {

std::string FormatTimestamp(int64_t milliseconds) {
  const bool negative = milliseconds < 0;
  const uint64_t ms =
      negative ? 0 - static_cast<uint64_t>(milliseconds) : static_cast<uint64_t>(milliseconds);
  char text[96];
  std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu.%03llu", negative ? "-" : "",
                static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned long long>(ms / 60000 % 60),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

std::string FormatTimecode(int64_t milliseconds, int64_t fpsNum, int64_t fpsDen) {
  if (fpsNum <= 0 || fpsDen <= 0) {
    fpsNum = 25;
    fpsDen = 1;
  }
  if (milliseconds < 0) milliseconds = 0;
  // Frames elapsed, rounded; timecode counts them at the nominal whole rate
  // (30 for 29.97), as non-drop-frame timecode does.
  const long double exact = static_cast<long double>(milliseconds) * fpsNum / (1000.0L * fpsDen);
  const uint64_t frames = static_cast<uint64_t>(exact + 0.5L);
  uint64_t nominal = static_cast<uint64_t>((fpsNum + fpsDen / 2) / fpsDen);
  if (nominal == 0) nominal = 1;
  const uint64_t seconds = frames / nominal;
  char text[96];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60),
                static_cast<unsigned long long>(frames % nominal));
  return text;
}

}  // namespace velmora::cli
