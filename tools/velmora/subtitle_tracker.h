// Turns the decoded PES packets of one subtitle stream into displayed
// subtitles with start and end times.
//
// A subtitle is displayed when a display set ends (EndOfDisplaySet) and the
// canvas has visible pixels; its image is the canvas at that moment. It ends
// at the start of the next display set that changes the page (PageChanged),
// clears it or shows a different image, or at the page time-out, whichever
// comes first. A display set that repeats an unchanged page with the same
// image keeps the subtitle and restarts its time-out.
#ifndef VELMORA_TOOLS_SUBTITLE_TRACKER_H
#define VELMORA_TOOLS_SUBTITLE_TRACKER_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "subtitle_image.h"

namespace velmora::cli {

// Used when the stream ends while a subtitle without page time-out is shown.
inline constexpr int64_t kDefaultDurationMs = 5000;

struct DisplayedSubtitle {
  int64_t startMs = 0;
  int64_t endMs = 0;
  int64_t pts = 0;
  uint8_t pageTimeout = 0;  // seconds; 0 when none was signalled
  int32_t flags = 0;        // OR of the library's flags over the display set
  std::string endReason;    // page_changed, cleared, replaced, time_out, end_of_source,
                            // end_of_stream
  SubtitleImage image;
};

struct DecodedPes {
  int32_t flags = 0;  // GetNextSubtitle's result, 0 to 15
  int64_t timeMs = 0;
  int64_t pts = 0;
  uint8_t pageTimeout = 0;
  const uint8_t* canvas = nullptr;  // BGRA, or indices when palette is set
  const uint32_t* palette = nullptr;
  uint32_t paletteCount = 0;
  int32_t width = 0;
  int32_t height = 0;
  CanvasArea visibleArea;  // nothing outside is visible
};

class SubtitleTracker {
 public:
  void OnPes(const DecodedPes& pes);
  // The stream has ended: closes the subtitle still shown, at its time-out
  // or at endOfSourceMs (when known and later than its start), whichever
  // comes first; without either, kDefaultDurationMs after its start.
  void Finish(std::optional<int64_t> endOfSourceMs = std::nullopt);
  // Subtitles completed since the last call, in display order.
  std::vector<DisplayedSubtitle> TakeCompleted();
  // A pixel buffer for the next crop, e.g. one of an image already written:
  // its pages are mapped already, where a new one would take a page fault
  // for each. NeedsBuffer answers whether the tracker has none.
  bool NeedsBuffer() const { return spare_.capacity() == 0; }
  void GiveBuffer(std::vector<uint8_t> buffer) { spare_ = std::move(buffer); }

 private:
  void Close(int64_t endMs, const char* reason);

  bool inSet_ = false;
  int64_t setStartMs_ = 0;
  int64_t setPts_ = 0;
  int32_t setFlags_ = 0;
  uint8_t pageTimeout_ = 0;
  std::optional<DisplayedSubtitle> shown_;
  std::optional<int64_t> deadlineMs_;  // shown_ ends here at the latest
  std::vector<DisplayedSubtitle> completed_;
  std::vector<uint8_t> spare_;  // cropped into when a display set ends
};

}  // namespace velmora::cli

#endif
