/*
 * Keeps the latest state of the monitored sources and derives bit rates, up and down changes and a
 * short gap list from successive reports. Update, Shown and Down write to it, while Metrics, Page
 * and Image read from it, under one mutex for the whole list. Refresh takes no lock itself and
 * relies on its caller holding it. It also runs before each rendering, so a source whose reports
 * have stopped still turns down when somebody looks.
 */
#include "monitor_board.h"

namespace velmora::cli {

MonitorBoard::MonitorBoard(const std::vector<std::string>& sources) {
  for (const std::string& source : sources) {
    MonitorSource s;
    s.source = source;
    sources_.push_back(s);
  }
}

void MonitorBoard::Refresh(MonitorClock::time_point now) {
  for (MonitorSource& s : sources_) {
    // The comparison is strict: packets 1.9 s old keep a source up, packets exactly 2 s old do
    // not. everUp rules out a source that has yet to deliver.
    const bool up = s.everUp && now - s.lastPackets < kSourceQuiet;
    // Counting on the change from up to down makes one outage one drop, however many refreshes see
    // it.
    if (s.up && !up) {
      ++s.drops;
      s.state = "no data";
    }
    // The text changes only on the transition, so the reason set by Down stays visible until
    // packets return.
    if (!s.up && up) s.state = s.drops > 0 ? "back" : "up";
    s.up = up;
  }
}

void MonitorBoard::Update(size_t source, const SourceReport& report) {
  const MonitorClock::time_point now = MonitorClock::now();
  std::lock_guard<std::mutex> hold(lock_);
  MonitorSource& s = sources_.at(source);
  const double seconds = std::chrono::duration<double>(now - s.lastUpdate).count();
  const bool fresh = s.streams.size() != report.streams.size();
  // A different number of streams discards the old entries, images included. There is then no
  // baseline, so this round computes no rates.
  if (fresh) s.streams.assign(report.streams.size(), MonitorStream{});
  if (report.packets > s.packets || (fresh && report.packets > 0)) {
    // A transport packet is 188 bytes: 1000 new packets in one second give 1504000 bit/s. A count
    // below the old one, possible after a reconnect, matches neither branch and just moves the
    // baseline.
    if (!fresh && seconds > 0) s.bitRate = (report.packets - s.packets) * 188.0 * 8.0 / seconds;
    s.lastPackets = now;
    s.everUp = true;
  } else if (report.packets == s.packets) {
    s.bitRate = 0;
  }
  s.packets = report.packets;
  s.service.clear();
  for (const ReportProgram& program : report.programs) {
    if (program.serviceName.empty()) continue;
    if (!s.service.empty()) s.service += ", ";
    s.service += program.serviceName;
  }
  for (size_t k = 0; k < report.streams.size(); ++k) {
    const ReportStream& r = report.streams[k];
    MonitorStream& m = s.streams[k];
    const PresenceSummary& summary = r.presence.summary();
    m.pid = r.pid;
    m.page = r.compositionPage;
    m.language = r.language;
    // The counters are unsigned, so a count that went backwards must be kept out of the
    // subtraction.
    if (!fresh && seconds > 0 && r.counters.packets >= m.packets) {
      m.bitRate = (r.counters.packets - m.packets) * 188.0 * 8.0 / seconds;
    }
    m.packets = r.counters.packets;
    m.continuityErrors = r.counters.continuityErrors;
    m.carried = summary.carried;
    m.inGap = r.presence.gapOpen();
    // lastMs lies on the stream's own time line. A change in it is stamped with the local clock,
    // from which the age of the data is later measured.
    if (summary.carried && summary.lastMs != m.lastDataMs) {
      m.lastDataMs = summary.lastMs;
      m.lastData = now;
    }
    m.displaySets = summary.displaySets;
    m.onScreenMs = summary.onScreenMs;
    // Three closed gaps and an open one count as 4.
    m.gapCount = summary.gaps.size() + (m.inGap ? 1 : 0);
    // With 13 gaps first is 3, so the ten latest are copied, oldest first.
    const size_t first = summary.gaps.size() > kGapsShown ? summary.gaps.size() - kGapsShown : 0;
    m.gaps.assign(summary.gaps.begin() + static_cast<std::ptrdiff_t>(first), summary.gaps.end());
  }
  s.lastUpdate = now;
  Refresh(now);
}

void MonitorBoard::Shown(size_t source, size_t stream, const uint8_t* canvas, int32_t width,
                         int32_t height, const CanvasArea& area) {
  const MonitorClock::time_point now = MonitorClock::now();
  {
    std::lock_guard<std::mutex> hold(lock_);
    MonitorSource& s = sources_.at(source);
    // This early look spares the cropping work when the last image is less than 500 ms old.
    if (stream >= s.streams.size() || now - s.streams[stream].imageTaken < kImageInterval) return;
  }
  SubtitleImage image;  // cropped outside the lock
  if (!CropVisible(canvas, width, height, area, image)) return;
  std::lock_guard<std::mutex> hold(lock_);
  MonitorSource& s = sources_.at(source);
  // The lock was free during the crop and Update may have replaced the streams, so the index is
  // checked again.
  if (stream >= s.streams.size()) return;
  MonitorStream& m = s.streams[stream];
  m.image = std::move(image);
  m.imageTaken = now;
  ++m.imageNumber;
}

void MonitorBoard::Down(size_t source, const std::string& why) {
  std::lock_guard<std::mutex> hold(lock_);
  MonitorSource& s = sources_.at(source);
  // If Refresh already counted the silence as a drop, up is false and the failure is not counted
  // twice.
  if (s.up) ++s.drops;
  s.up = false;
  s.everUp = s.everUp || !s.streams.empty();
  // Without this reset, packets from the last two seconds would let the next Refresh mark the
  // source up again.
  s.lastPackets = {};
  s.bitRate = 0;
  s.state = "down: " + why;
}

std::string MonitorBoard::Metrics() {
  const MonitorClock::time_point now = MonitorClock::now();
  std::lock_guard<std::mutex> hold(lock_);
  Refresh(now);
  return MetricsText(sources_, now);
}

std::string MonitorBoard::Page() {
  const MonitorClock::time_point now = MonitorClock::now();
  std::lock_guard<std::mutex> hold(lock_);
  Refresh(now);
  return PageHtml(sources_, now);
}

bool MonitorBoard::Image(size_t source, size_t stream, SubtitleImage& image) {
  std::lock_guard<std::mutex> hold(lock_);
  if (source >= sources_.size() || stream >= sources_[source].streams.size()) return false;
  image = sources_[source].streams[stream].image;
  return image.width > 0 && image.height > 0;
}

}  // namespace velmora::cli
