#include "progress_bar.h"

#include <cstdio>

#include "platform/terminal.h"

namespace velmora::cli {

bool StandardErrorIsTerminal() { return platform::StandardErrorIsTerminal(); }

void ProgressBar::Update(int32_t perMille, int32_t count) {
  if (!enabled_) return;
  if (perMille < 0) perMille = 0;
  if (perMille > 1000) perMille = 1000;
  if (perMille == lastPerMille_ && count == lastCount_) return;
  lastPerMille_ = perMille;
  lastCount_ = count;
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  const int filled = perMille * kWidth / 1000;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  std::fprintf(stderr, "\r[%s] %5.1f%%  %d subtitles", bar, perMille / 10.0, count);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%70s\r", "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace velmora::cli
