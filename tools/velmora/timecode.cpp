#include "timecode.h"

namespace velmora::cli {
namespace {

// value in decimal, zero-padded to at least width digits (printf's %0*llu),
// without printf's parsing of a format for every field of every index
// entry.
void AppendNumber(std::string& out, uint64_t value, int width) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = count; i < width; ++i) out.push_back('0');
  while (count > 0) out.push_back(digits[--count]);
}

}  // namespace

std::string FormatTimestamp(int64_t milliseconds) {
  const bool negative = milliseconds < 0;
  const uint64_t ms =
      negative ? 0 - static_cast<uint64_t>(milliseconds) : static_cast<uint64_t>(milliseconds);
  std::string text;
  text.reserve(16);
  if (negative) text.push_back('-');
  AppendNumber(text, ms / 3600000, 2);
  text.push_back(':');
  AppendNumber(text, ms / 60000 % 60, 2);
  text.push_back(':');
  AppendNumber(text, ms / 1000 % 60, 2);
  text.push_back('.');
  AppendNumber(text, ms % 1000, 3);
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
  std::string text;
  text.reserve(16);
  AppendNumber(text, seconds / 3600, 2);
  text.push_back(':');
  AppendNumber(text, seconds / 60 % 60, 2);
  text.push_back(':');
  AppendNumber(text, seconds % 60, 2);
  text.push_back(':');
  AppendNumber(text, frames % nominal, 2);
  return text;
}

}  // namespace velmora::cli
