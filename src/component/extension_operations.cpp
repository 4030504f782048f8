// The operations IVelmora2 adds.
#include "component/guard.h"
#include "component/velmora_object.h"
#include "ts/timestamp_difference.h"
#include "ts/ts_parser.h"

namespace velmora::component {

// GetAnalysisStatus hands the parser's table masks to the host untranslated, so a bit that
// differed would name the wrong table.
static_assert(ts::kTableBitPat == VELMORA_TABLE_PAT && ts::kTableBitPmt == VELMORA_TABLE_PMT &&
                  ts::kTableBitSdt == VELMORA_TABLE_SDT,
              "the parser's table bits are the host's");

namespace {

// PTS values count a 90 kHz clock.
constexpr int64_t kTicksPerMs = 90;

}  // namespace

HRESULT VELMORA_CALL CVelmoraObj::GetAnalysisStatus(VelmoraAnalysisStatus* status) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  // Comes before the pointer check: without a published catalogue the host gets that result even
  // when status is null.
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  if (status == nullptr) return E_POINTER;
  *status = VelmoraAnalysisStatus{};
  status->crcFailures = static_cast<uint32_t>(catalogue->crcFailures);
  status->uncheckedTables = catalogue->uncheckedTables;
  status->repairedTables = catalogue->repairedTables;
  return S_OK;
}

// Takes the earliest first PTS among the program's streams and, where the zero of the time line is
// known, its distance from that zero in milliseconds.
HRESULT VELMORA_CALL CVelmoraObj::GetProgramStart(uint32_t programIndex, int64_t* startPts,
                                                  int64_t* startMs) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  return Guarded([&]() -> HRESULT {
    if (startPts == nullptr || startMs == nullptr) return E_POINTER;
    const auto& programs = catalogue->programs;
    if (programIndex >= programs.size()) return E_FAIL;
    const ts::PublishedProgram& program = programs[programIndex];
    int64_t earliest = -1;
    for (const ts::PublishedStream& stream : program.streams) {
      // -1 marks a stream without a start PTS; if that holds for all of them, the call ends in
      // E_FAIL below.
      if (stream.startPts == -1) continue;
      // PTS is a 33-bit count that wraps, so the order comes from the sign of the difference, not
      // from comparing the two numbers.
      if (earliest == -1 || ts::TimestampDifference(stream.startPts, earliest) < 0) {
        earliest = stream.startPts;
      }
    }
    if (earliest == -1) return E_FAIL;

    // The zero of presentationTimeMs is the program's first PCR: the one
    // retrieval has met, else (on a file, where retrieval reads from the
    // same first packet as the probe) the first the probe met.
    const auto& timings = session_->timings();
    int64_t origin = -1;
    // The timings can be fewer than the catalogue's programs, so the index is checked against them
    // separately.
    if (programIndex < timings.size() && timings[programIndex].timeLine.started()) {
      origin = timings[programIndex].timeLine.origin();
    }
    const bool live = session_->source() != nullptr && session_->source()->IsLive();
    // On a live source retrieval need not begin at the probe's first packet, so the probe's PCR is
    // not used as the zero there.
    if (origin == -1 && !live) origin = program.firstPcr;
    *startPts = earliest;
    // *startPts is already valid here, but *startMs has not been written: a caller must tell
    // S_FALSE from S_OK before reading it.
    if (origin == -1) return S_FALSE;  // a live source before its first PCR
    *startMs = ts::TimestampDifference(earliest, origin) / kTicksPerMs;
    return S_OK;
  });
}

HRESULT VELMORA_CALL CVelmoraObj::SelectSubtitleEntry(uint32_t pid, uint32_t entryIndex,
                                                      uint32_t hostValue, uint32_t greyscale,
                                                      uint32_t contrast, uint32_t contrastLevel,
                                                      uint32_t trackDrawnArea) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  return Guarded([&]() -> HRESULT {
    return session_->SelectEntry(
        pid, entryIndex, hostValue,
        SubtitleOptions{greyscale, contrast, contrastLevel, trackDrawnArea});
  });
}

// Works in three steps: check the entry, let Select handle the PID and its options, then move the
// PID's subscriptions to the entry. A failing Select returns before any subscription changes its
// entry here.
HRESULT SourceSession::SelectEntry(uint32_t pid, uint32_t entryIndex, uint32_t hostValue,
                                   const SubtitleOptions& options) {
  // An entry the catalogue does not list is refused before anything changes.
  for (const ts::ProgramEntry& program : parser_->programs()) {
    for (const ts::StreamRecord& stream : program.streams) {
      // With two entries, index 2 is refused; a listed stream without entries refuses even index
      // 0. A PID in no program passes this check and is left to Select.
      if (stream.pid == pid && entryIndex >= stream.subtitling.size()) return E_INVALIDARG;
    }
  }
  const HRESULT result = Select(pid, hostValue, options);
  if (result != S_OK) return result;
  for (auto& subscription : subscriptions_) {
    // A subscription already on the entry is passed over, so choosing the same entry again does
    // not reset its decoder here.
    if (subscription->pid != pid || subscription->entryIndex == entryIndex) continue;
    // Another page of the same PID: what the decoder held belongs to the old one.
    subscription->decoder->Reset();
    subscription->ChooseEntry(StreamAt(static_cast<uint32_t>(subscription->programIndex),
                                       static_cast<uint32_t>(subscription->streamIndex)),
                              entryIndex);
  }
  return S_OK;
}

}  // namespace velmora::component
