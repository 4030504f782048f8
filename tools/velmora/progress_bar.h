// A one-line progress bar on standard error, drawn only when standard error
// is a terminal: redrawn at most five times a second, with the time left
// estimated from the pace so far.
#ifndef VELMORA_TOOLS_PROGRESS_BAR_H
#define VELMORA_TOOLS_PROGRESS_BAR_H

#include <cstdint>
#include <string>

namespace velmora::cli {

bool StandardErrorIsTerminal();

// The text of the bar: 40 cells, per cent, the count of subtitles and, once
// elapsedMs and perMille allow an estimate, the time left.
std::string ProgressText(int32_t perMille, int32_t count, uint64_t elapsedMs);

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled);
  ~ProgressBar() { Finish(); }
  // perMille: 0 to 1000, as the library reports it; count: subtitles so far.
  void Update(int32_t perMille, int32_t count);
  // Removes the bar so that following messages start on a clean line.
  void Finish();

 private:
  bool enabled_;
  bool drawn_ = false;
  uint64_t started_ = 0;
  uint64_t lastDrawn_ = 0;
  size_t lastLength_ = 0;
};

}  // namespace velmora::cli

#endif
