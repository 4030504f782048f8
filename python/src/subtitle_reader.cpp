/*
 * Turns the library's stream of decoded subtitle PES into finished subtitles with start and end
 * times. The constructor picks the matching streams and prepares the first pass; Next then calls
 * ReadOne until the queue ready_ has something or the source is done. ReadOne feeds each PES to
 * its stream's tracker, and Collect moves what the tracker has completed into the queue. A file is
 * read once per subtitling entry index, with FinishPass closing one pass and starting the next.
 * The recording's read lock guards the shared library object, and a generation number shuts out
 * older iterators.
 */
#include "subtitle_reader.h"

#include <algorithm>

#include "options.h"
#include "program_clock.h"
#include "result_text.h"

namespace velmora::python {
namespace {

// Put into pid before each GetNextSubtitle. If it is still there after E_FAIL, the library named
// no PID, which ReadOne takes as the end of the source.
constexpr uint32_t kNoPid = 0xFFFFFFFF;

// The entry's own language wins, then the stream's, and "und" stands in when both are empty, so
// the result is never empty.
std::string EntryLanguage(const VelmoraSubtitlingInfo& entry, const cli::CatalogueStream& stream) {
  std::string language = cli::LanguageText(entry.language);
  if (language.empty()) language = stream.language;
  return language.empty() ? "und" : language;
}

}  // namespace

SubtitleReader::SubtitleReader(std::shared_ptr<Recording> recording, std::optional<uint32_t> pid,
                               std::optional<std::string> language)
    : recording_(std::move(recording)) {
  // Every subtitling entry of every DVB subtitle PID, a PID listed in two
  // programs taken once, as the tool does.
  std::string available;
  const cli::Catalogue& catalogue = recording_->catalogue();
  for (size_t p = 0; p < catalogue.programs.size(); ++p) {
    for (const cli::CatalogueStream& stream : catalogue.programs[p].streams) {
      if (stream.subtitling.empty()) continue;
      bool seen = false;
      for (const Stream& s : streams_) seen = seen || s.pid == stream.info.pid;
      if (seen) continue;
      // Gathered before the filters apply, so the error below can list what the source offers,
      // such as "PID 102 eng, PID 103 deu". Only the first entry's language is named.
      available += (available.empty() ? "PID " : ", PID ") + std::to_string(stream.info.pid) + " " +
                   EntryLanguage(stream.subtitling[0], stream);
      if (pid && *pid != stream.info.pid) continue;
      for (size_t k = 0; k < stream.subtitling.size(); ++k) {
        const VelmoraSubtitlingInfo& info = stream.subtitling[k];
        const std::string entryLanguage = EntryLanguage(info, stream);
        if (language && !cli::SameLanguage(*language, entryLanguage)) continue;
        Stream s;
        s.pid = stream.info.pid;
        s.language = entryLanguage;
        s.programIndex = static_cast<uint32_t>(p);
        s.entry = static_cast<uint32_t>(k);
        s.compositionPageId = info.compositionPageId;
        s.ancillaryPageId = info.ancillaryPageId;
        streams_.push_back(std::move(s));
      }
    }
  }
  // Finding nothing is an error only when the caller asked for a PID or language; without a filter
  // the iteration is simply empty.
  if (streams_.empty() && (pid || language)) {
    throw ResultError(E_INVALIDARG, "no DVB subtitle stream matches pid/lang; the source has " +
                                        (available.empty() ? std::string("none") : available));
  }
  // Entries past the first of a PID need the source read again from the top,
  // which a live source cannot do.
  for (const Stream& s : streams_) passes_ = std::max(passes_, s.entry + 1);
  if (recording_->live()) passes_ = std::min<uint32_t>(passes_, 1);
  done_ = passes_ == 0 || recording_->closed();
  for (Stream& s : streams_) ApplyProgramStart(s);

  // Taking a new generation and rewinding must not fall in the middle of another iterator's read.
  // That iterator finds its number outdated at its next ReadOne and stops there.
  std::lock_guard<std::mutex> hold(recording_->readLock());
  generation_ = recording_->NextGeneration();
  // The analysis or an earlier iteration has moved the file position, so reading has to start from
  // the top.
  if (!done_ && !recording_->live()) {
    const HRESULT result = recording_->object().Rewind();
    if (result != S_OK)
      throw ResultError(result, "rewinding the source failed: " + cli::DescribeResult(result));
  }
  if (!done_) SelectPass();
}

// Makes times count from the program's start: a start of 1500 ms gives a shift of -1500. S_FALSE
// leaves the start pending, and ReadOne asks again at the stream's next decoded PES; other
// failures, or a missing IVelmora2, leave the times unshifted.
void SubtitleReader::ApplyProgramStart(Stream& s) {
  int64_t startPts = 0, startMs = 0;
  IVelmora2* second = recording_->object2();
  const HRESULT result = second == nullptr
                             ? E_NOINTERFACE
                             : second->GetProgramStart(s.programIndex, &startPts, &startMs);
  s.startPending = result == S_FALSE;
  if (result != S_OK) return;  // without a start, times count from the first PCR
  s.startMs = startMs;
  s.shiftMs = -startMs;
}

void SubtitleReader::SelectPass() {
  IVelmora2* second = recording_->object2();
  for (size_t i = 0; i < streams_.size(); ++i) {
    const Stream& s = streams_[i];
    if (s.entry != pass_) continue;
    // The call on the older interface takes no entry number, so it serves pass 0 only. A later
    // pass without IVelmora2 ends in E_NOINTERFACE and throws.
    const HRESULT result =
        second != nullptr
            ? second->SelectSubtitleEntry(s.pid, pass_, static_cast<uint32_t>(i), 0, 0, 128, 1)
        : pass_ == 0 ? recording_->object().SelectSubtitleStream(s.pid, static_cast<uint32_t>(i), 0,
                                                                 0, 128, 1)
                     : E_NOINTERFACE;
    if (result != S_OK) {
      throw ResultError(result, "selecting PID " + std::to_string(s.pid) + " entry " +
                                    std::to_string(pass_) +
                                    " failed: " + cli::DescribeResult(result));
    }
  }
}

// The one place where the shift is applied; the tracker works in unshifted time. With a shift of
// -1500, a subtitle at 4000..6000 comes out as 2500..4500, its duration unchanged.
void SubtitleReader::Collect(Stream& s) {
  for (cli::DisplayedSubtitle& shown : s.tracker.TakeCompleted()) {
    Subtitle subtitle;
    subtitle.pid = s.pid;
    subtitle.language = s.language;
    subtitle.entry = s.entry;
    subtitle.compositionPageId = s.compositionPageId;
    subtitle.ancillaryPageId = s.ancillaryPageId;
    shown.startMs += s.shiftMs;
    shown.endMs += s.shiftMs;
    subtitle.shown = std::move(shown);
    ready_.push_back(std::move(subtitle));
  }
}

void SubtitleReader::FinishPass() {
  for (Stream& s : streams_) {
    if (s.entry != pass_) continue;
    // A subtitle still on screen has no end yet. Finish gives it one, and so has to run before
    // Collect.
    s.tracker.Finish(cli::EndOfSourceMs(recording_->object(), s.programIndex, s.anyPes,
                                        s.lastTimeMs, s.lastPts, s.startMs));
    Collect(s);
  }
  // Raised only after the loop above, which selects streams by the old pass number. With two
  // passes, 0 becomes 1 and reading goes on, then 1 becomes 2 and the iteration is done.
  if (++pass_ >= passes_ || recording_->closed()) {
    done_ = true;
    return;
  }
  const HRESULT result = recording_->object().Rewind();
  if (result != S_OK) {
    throw ResultError(result, "rewinding the source failed: " + cli::DescribeResult(result));
  }
  SelectPass();
}

// Makes at most one GetNextSubtitle call and may well add nothing to ready_. The caller must hold
// the read lock.
void SubtitleReader::ReadOne() {
  // Tested before anything touches the library object, whose position and selection now belong to
  // the newer iterator.
  if (recording_->generation() != generation_) {
    throw ResultError(E_ABORT, "another subtitles() iteration has taken this source over");
  }
  if (recording_->closed()) {
    // What is still shown ends where reading stopped; no pass follows.
    FinishPass();
    return;
  }
  uint32_t pid = kNoPid;
  int64_t timeMs = 0, pts = 0, clock = 0;
  uint8_t pageTimeout = 0;
  uint8_t* canvas = nullptr;
  int32_t width = 0, height = 0, progress = -1;
  const HRESULT result = recording_->object().GetNextSubtitle(
      &pid, 0, 0, &timeMs, &pts, &clock, &pageTimeout, &canvas, &width, &height, &progress);
  if (result == E_VELMORA_TIMEOUT) {  // sparse or quiet: reading goes on
    waited_ = true;
    return;
  }
  if (result == E_FAIL) {
    if (pid == kNoPid) FinishPass();  // the end of the source
    return;                           // else a PES of a stream without subtitling entry
  }
  // E_FAIL is negative too, so this test has to follow the one above. From here on the result is a
  // set of flags, not an error.
  if (result < 0) {
    throw ResultError(result, "reading subtitles failed: " + cli::DescribeResult(result));
  }
  if ((result & VELMORA_NOT_SUBTITLE_DATA) != 0) return;
  // At most one stream matches, since a PID is listed once and its entries differ in index.
  for (Stream& s : streams_) {
    if (s.pid != pid || s.entry != pass_) continue;
    cli::DecodedPes pes;
    // Keeps the low four bits of the result: 0x13 gives 3.
    pes.flags = result & 15;
    pes.timeMs = timeMs;
    pes.pts = pts;
    pes.pageTimeout = pageTimeout;
    pes.canvas = canvas;
    pes.width = width;
    pes.height = height;
    // A PES decoded means retrieval has met the program clock.
    if (s.startPending) ApplyProgramStart(s);
    // These three are kept for FinishPass, which works out from them where the last subtitle ends.
    s.anyPes = true;
    s.lastTimeMs = timeMs;
    s.lastPts = pts;
    VelmoraRect area;
    IVelmora2* second = recording_->object2();
    if (second != nullptr && second->GetVisibleArea(pid, &area) == S_OK) {
      pes.visibleArea = cli::CanvasArea{area.left, area.top, area.right, area.bottom};
    }
    // The tracker crops the canvas now: the library reuses it with the next PES.
    s.tracker.OnPes(pes);
    Collect(s);
  }
}

// Without a subtitle, *waiting tells the cases apart: true means a quiet source, untouched means
// the end, so the caller has to preset it to false. With a null waiting, timeouts are simply read
// past.
std::optional<Subtitle> SubtitleReader::Next(bool* waiting) {
  // One reader at a time on the object, and one thread at a time in a reader.
  std::lock_guard<std::mutex> hold(recording_->readLock());
  // One PES can complete several subtitles or none. What is queued goes out first, even once done_
  // is set, so the last pass loses nothing.
  while (ready_.empty() && !done_) {
    waited_ = false;
    ReadOne();
    if (waited_ && waiting != nullptr) {
      *waiting = true;
      return std::nullopt;
    }
  }
  if (ready_.empty()) return std::nullopt;
  Subtitle subtitle = std::move(ready_.front());
  ready_.pop_front();
  return subtitle;
}

}  // namespace velmora::python
