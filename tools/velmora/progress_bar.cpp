/*
 * Formats a progress line and redraws it in place on standard error by returning to the line's
 * start. The constructor takes the start tick, Update draws from the time since then, and Finish
 * blanks what was drawn.
 */
#include "progress_bar.h"

#include <cstdio>

#include "platform/terminal.h"
#include "platform/tick.h"

namespace velmora::cli {
namespace {

constexpr uint64_t kRedrawIntervalMs = 200;
// Below this the pace says too little to estimate from.
constexpr uint64_t kEstimateAfterMs = 1000;

}  // namespace

bool StandardErrorIsTerminal() { return platform::StandardErrorIsTerminal(); }

std::string ProgressText(int32_t perMille, int32_t count, uint64_t elapsedMs) {
  if (perMille < 0) perMille = 0;
  if (perMille > 1000) perMille = 1000;
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  // Rounds down, so the last cell fills only at 1000: 999 * 40 / 1000 = 39.
  const int filled = perMille * kWidth / 1000;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  char text[128];
  std::snprintf(text, sizeof text, "[%s] %5.1f%%  %d %s", bar, perMille / 10.0, count,
                count == 1 ? "subtitle" : "subtitles");
  std::string line = text;
  if (elapsedMs >= kEstimateAfterMs && perMille > 0 && perMille < 1000) {
    // Time so far, scaled by work left over work done: 250 per mille after 10000 ms gives 10000 *
    // 750 / 250 / 1000 = 30, shown as 0:30.
    const uint64_t left = elapsedMs * static_cast<uint64_t>(1000 - perMille) / perMille / 1000;
    std::snprintf(text, sizeof text, "  %llu:%02llu left",
                  static_cast<unsigned long long>(left / 60),
                  static_cast<unsigned long long>(left % 60));
    line += text;
  }
  return line;
}

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled) {
  if (enabled_) started_ = platform::TickCount64();
}

void ProgressBar::Update(int32_t perMille, int32_t count) {
  if (!enabled_) return;
  const uint64_t now = platform::TickCount64();
  // The first call draws at once, as lastDrawn_ means nothing until drawn_ is set.
  if (drawn_ && now - lastDrawn_ < kRedrawIntervalMs) return;
  lastDrawn_ = now;
  const std::string line = ProgressText(perMille, count, now - started_);
  // Spaces wipe what a longer line before left.
  const size_t pad = lastLength_ > line.size() ? lastLength_ - line.size() : 0;
  std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  std::fflush(stderr);
  lastLength_ = line.size();
  drawn_ = true;
}

void ProgressBar::Finish() {
  // The destructor calls this again after an explicit Finish, and then nothing is written.
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(lastLength_), "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace velmora::cli
