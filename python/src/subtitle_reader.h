// Reads the displayed subtitles of a recording's DVB subtitle streams, with
// the tool's own tracker and time line: start_ms and end_ms count from the
// program start as players show it, as in subtitles.json.
#ifndef VELMORA_PYTHON_SUBTITLE_READER_H
#define VELMORA_PYTHON_SUBTITLE_READER_H

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording.h"
#include "subtitle_tracker.h"

namespace velmora::python {

struct Subtitle {
  uint32_t pid = 0;
  std::string language;  // of the subtitling entry, "und" when unknown
  uint32_t entry = 0;    // the subtitling entry of the PID
  uint16_t compositionPageId = 0;
  uint16_t ancillaryPageId = 0;
  cli::DisplayedSubtitle shown;  // times already moved to the player's time line
};

class SubtitleReader {
 public:
  // All DVB subtitle streams, or those of the PID and/or language. Throws
  // ResultError (E_INVALIDARG) when a filter matches none, naming those
  // there are; the recording must stay alive while the reader is used.
  SubtitleReader(std::shared_ptr<Recording> recording, std::optional<uint32_t> pid,
                 std::optional<std::string> language);

  // The next displayed subtitle, or none at the end of the source or once the
  // recording is closed. Throws ResultError. Safe from several threads. With
  // waiting given, also none (and *waiting true) each time the library has
  // waited its time limit for a live source's packets, so that the caller
  // can look for interrupts and call again.
  std::optional<Subtitle> Next(bool* waiting = nullptr);

 private:
  struct Stream {
    uint32_t pid = 0;
    std::string language;
    uint32_t programIndex = 0;
    uint32_t entry = 0;
    uint16_t compositionPageId = 0;
    uint16_t ancillaryPageId = 0;
    int64_t shiftMs = 0;  // minus the program start
    int64_t startMs = 0;  // the program start on the library's time line (0 when unknown)
    bool startPending = false;
    bool anyPes = false;
    int64_t lastTimeMs = 0;
    int64_t lastPts = 0;
    cli::SubtitleTracker tracker;
  };

  void ApplyProgramStart(Stream& stream);
  void SelectPass();
  void FinishPass();
  void Collect(Stream& stream);
  void ReadOne();

  std::shared_ptr<Recording> recording_;
  uint64_t generation_ = 0;
  std::vector<Stream> streams_;
  uint32_t pass_ = 0;
  uint32_t passes_ = 0;
  bool done_ = false;
  bool waited_ = false;  // the last read ended at the library's time limit
  std::deque<Subtitle> ready_;
};

}  // namespace velmora::python

#endif
