// A one-line progress bar on standard error, drawn only when standard error
// is a terminal.
#ifndef VELMORA_TOOLS_PROGRESS_BAR_H
#define VELMORA_TOOLS_PROGRESS_BAR_H

#include <cstdint>

namespace velmora::cli {

bool StandardErrorIsTerminal();

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { Finish(); }
  // perMille: 0 to 1000, as the library reports it; count: subtitles so far.
  void Update(int32_t perMille, int32_t count);
  // Removes the bar so that following messages start on a clean line.
  void Finish();

 private:
  bool enabled_;
  bool drawn_ = false;
  int32_t lastPerMille_ = -1;
  int32_t lastCount_ = -1;
};

}  // namespace velmora::cli

#endif
