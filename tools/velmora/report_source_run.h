// Reads one source of velmora report (or monitor) into its SourceReport, on
// an object of its own: the catalogue, then retrieval to the end of the
// source (a pass per subtitling entry of a file), or of a live run.
#ifndef VELMORA_TOOLS_REPORT_SOURCE_RUN_H
#define VELMORA_TOOLS_REPORT_SOURCE_RUN_H

#include <cstdio>
#include <mutex>
#include <string>

#include "report_model.h"
#include "report_options.h"
#include "subtitle_image.h"

namespace velmora::cli {

// Events of live runs go out a line at a time from every source's thread.
class EventOut {
 public:
  explicit EventOut(bool enabled) : enabled_(enabled) {}
  void Write(const std::string& line) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> hold(lock_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
  std::mutex lock_;
};

// What a monitor sees of a run as it goes, on the source's own thread.
class SourceObserver {
 public:
  virtual ~SourceObserver() = default;
  // About once a second: the report as it stands, counters read.
  virtual void OnProgress(const SourceReport& report) = 0;
  // A display set of report.streams[stream] ended on this canvas (visible
  // only within area), valid during the call.
  virtual void OnShown(size_t stream, const uint8_t* canvas, int32_t width, int32_t height,
                       const CanvasArea& area) = 0;
};

// Answers the exit status of reading the source (kExitOk when it was read).
int ReadSource(const ReportOptions& options, SourceReport& report, EventOut& events,
               SourceObserver* observer = nullptr);

}  // namespace velmora::cli

#endif
