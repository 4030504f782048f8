// What velmora monitor shows of each source: updated by the sources'
// threads, read by the HTTP server's for /metrics, / and the images.
#ifndef VELMORA_TOOLS_MONITOR_BOARD_H
#define VELMORA_TOOLS_MONITOR_BOARD_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "report_model.h"
#include "subtitle_image.h"

namespace velmora::cli {

using MonitorClock = std::chrono::steady_clock;

// A source that delivered no packet for this long is down.
inline constexpr std::chrono::seconds kSourceQuiet{2};
// The page lists this many of a stream's latest gaps.
inline constexpr size_t kGapsShown = 10;
// A stream's image is taken at most this often.
inline constexpr std::chrono::milliseconds kImageInterval{500};

struct MonitorStream {
  uint16_t pid = 0;
  uint16_t page = 0;
  std::string language;
  bool carried = false;
  bool inGap = false;
  uint64_t displaySets = 0;
  int64_t onScreenMs = 0;
  uint64_t gapCount = 0;
  std::vector<PresenceGap> gaps;  // the latest kGapsShown
  uint64_t packets = 0;
  uint64_t continuityErrors = 0;
  double bitRate = 0;
  int64_t lastDataMs = -1;  // on the player's line
  std::optional<MonitorClock::time_point> lastData;
  SubtitleImage image;  // the last shown; empty before
  uint64_t imageNumber = 0;
  MonitorClock::time_point imageTaken{};
};

struct MonitorSource {
  std::string source;
  std::string service;  // the programs' service names, comma-separated
  std::string state = "starting";
  bool everUp = false;
  bool up = false;
  uint64_t drops = 0;  // times it went quiet or failed after being up
  uint64_t packets = 0;
  double bitRate = 0;
  MonitorClock::time_point lastPackets{};
  MonitorClock::time_point lastUpdate{};
  std::vector<MonitorStream> streams;
};

class MonitorBoard {
 public:
  explicit MonitorBoard(const std::vector<std::string>& sources);

  // From the sources' threads.
  void Update(size_t source, const SourceReport& report);
  void Shown(size_t source, size_t stream, const uint8_t* canvas, int32_t width, int32_t height,
             const CanvasArea& area);
  void Down(size_t source, const std::string& why);

  // For the server: the Prometheus text exposition, the page, an image.
  std::string Metrics();
  std::string Page();
  bool Image(size_t source, size_t stream, SubtitleImage& image);

 private:
  void Refresh(MonitorClock::time_point now);

  std::mutex lock_;
  std::vector<MonitorSource> sources_;
};

// Escapes a Prometheus label value.
std::string LabelEscape(const std::string& text);

// The page and metrics from a snapshot of the board.
std::string MetricsText(const std::vector<MonitorSource>& sources, MonitorClock::time_point now);
std::string PageHtml(const std::vector<MonitorSource>& sources, MonitorClock::time_point now);

}  // namespace velmora::cli

#endif
