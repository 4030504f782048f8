// SelectSubtitleStream, GetNextSubtitle and Rewind: the one retrieval path of
// a session, whatever its packet source, with the per-program clocks.
#include <new>

#include "component/allocation_faults.h"
#include "component/diagnostics.h"
#include "component/guard.h"
#include "component/velmora_object.h"
#include "dvbsub/pes_data_field.h"
#include "platform/tick.h"
#include "ts/ts_packet.h"

namespace velmora::component {

namespace {

// Milliseconds one NextSubtitle call may take: it bounds both the wait for a live source and the
// reading of packets that yield nothing.
constexpr uint64_t kRetrievalLimitMs = 3000;
// Reading the tick counter for every packet would cost more than the packet.
constexpr int kPacketsPerTimeCheck = 64;
// Decode's answer for a PES without a segment of the selected pages (another
// page on the same PID, or none at all): not reported to the host.
constexpr HRESULT kNoSegmentOfThePages = 0x100;

// Sets every option whether on or off, so selecting a PID again can also switch greyscale or
// contrast off.
void ApplyOptions(dvbsub::CSubtitleDecoder& decoder, const SubtitleOptions& options) {
  decoder.SetGreyscale(options.greyscale != 0);
  decoder.SetContrastEnabled(options.contrast != 0);
  // Only the low byte counts: 0x1FF gives 255 and 256 gives 0.
  decoder.SetContrastLevel(static_cast<uint8_t>(options.contrastLevel & 0xFF));
  decoder.SetTrackDrawnArea(options.trackDrawnArea != 0);
}

}  // namespace

// Selecting a PID again changes only its options and host value; its assembly, decoder and chosen
// entry stay. A new subscription joins the list only once its buffers and decoder exist, so an
// allocation that fails here leaves the selection as it was.
HRESULT SourceSession::Select(uint32_t pid, uint32_t hostValue, const SubtitleOptions& options) {
  for (auto& existing : subscriptions_) {
    if (existing->pid != pid) continue;
    ApplyOptions(*existing->decoder, options);
    existing->hostValue = hostValue;
    return S_OK;
  }

  auto subscription = std::make_unique<Subscription>();
  subscription->pid = pid;
  subscription->hostValue = hostValue;
  subscription->assembly.reset(AllocationAllowed() ? new (std::nothrow) ts::PesAssembly : nullptr);
  if (!subscription->assembly || !subscription->assembly->Allocate()) return E_OUTOFMEMORY;
  subscription->decoder.reset(AllocationAllowed() ? new (std::nothrow) dvbsub::CSubtitleDecoder
                                                  : nullptr);
  if (!subscription->decoder || !subscription->decoder->Valid()) return E_OUTOFMEMORY;
  // A new decoder keeps its contrast level unless contrast is asked for.
  if (options.greyscale != 0) subscription->decoder->SetGreyscale(true);
  if (options.contrast != 0) {
    subscription->decoder->SetContrastEnabled(true);
    subscription->decoder->SetContrastLevel(static_cast<uint8_t>(options.contrastLevel & 0xFF));
  }
  subscription->decoder->SetTrackDrawnArea(options.trackDrawnArea != 0);

  const auto& programs = parser_->programs();
  // The first catalogued stream with the PID wins. The break leaves only the inner loop; the test
  // of programIndex ends the outer one.
  for (size_t p = 0; p < programs.size() && subscription->programIndex == kNoIndex; ++p) {
    for (size_t s = 0; s < programs[p].streams.size(); ++s) {
      if (programs[p].streams[s].pid == pid) {
        subscription->programIndex = static_cast<int32_t>(p);
        subscription->streamIndex = static_cast<int32_t>(s);
        break;
      }
    }
  }
  // Without a match both indices are still kNoIndex, StreamAt gives nullptr, and the pages stay
  // unknown.
  subscription->ChooseEntry(StreamAt(static_cast<uint32_t>(subscription->programIndex),
                                     static_cast<uint32_t>(subscription->streamIndex)),
                            0);
  if (subscription->programIndex == kNoIndex) {
    Diagnose("SelectSubtitleStream: PID %lld is not in the catalogue; it yields nothing.\n", pid);
  }
  // The timings and the new subscription must both be in place before MarkInterestingPids, which
  // attaches sinks from these two lists.
  if (subscription->programIndex != kNoIndex) EnsureTimings();
  subscriptions_.push_back(std::move(subscription));
  MarkInterestingPids();
  if (source_) source_->StreamSelected();
  return S_OK;
}

// Detaches all that was attached before and rebuilds from the current lists, so it can be called
// after every change. Only PIDs that Attach accepted are remembered, and just those are detached
// the next time.
void SourceSession::MarkInterestingPids() {
  ts::Demultiplexer& demux = parser_->demultiplexer();
  for (uint16_t pid : clockPids_) demux.Detach(pid, clockHandle_);
  for (uint16_t pid : subtitlePids_) demux.Detach(pid, subtitleHandle_);
  clockPids_.clear();
  subtitlePids_.clear();
  for (const ProgramTiming& timing : timings_) {
    const auto pid = static_cast<uint16_t>(timing.pcrPid & 0x1FFF);
    if (demux.Attach(pid, clockHandle_)) clockPids_.push_back(pid);
  }
  for (const auto& subscription : subscriptions_) {
    // A PID has 13 bits. A host value beyond that is attached by its low bits but still matches no
    // packet, since OfferedTo compares it unmasked: 0x2064 attaches to 0x0064 and yields nothing.
    const auto pid = static_cast<uint16_t>(subscription->pid & 0x1FFF);
    if (demux.Attach(pid, subtitleHandle_)) subtitlePids_.push_back(pid);
  }
}

void SourceSession::OnClockPacket(void* self, const uint8_t* packet) {
  static_cast<SourceSession*>(self)->UpdateClocks(packet);
}

void SourceSession::OnSubtitlePacket(void* self, const uint8_t* packet) {
  static_cast<SourceSession*>(self)->SubtitlePacket(packet);
}

// A subtitle decoded from the packet is left in the out-parameters, its
// answer in subtitleResult_.
void SourceSession::SubtitlePacket(const uint8_t* packet) {
  // A cue announced from this packet answers the call first.
  if (teletextWaiting_ != nullptr && !cueAnnounced_) return;
  // OfferedTo is asked first, so packets that arrive before the program's first PCR are not
  // assembled. Any answer but kOk from Assemble means there is nothing to decode yet.
  Subscription* subscription = OfferedTo(packet);
  if (subscription == nullptr || ts::Assemble(packet, *subscription->assembly) != kOk) return;
  // The image and times go straight into the host's variables, through the pointer set by the
  // NextSubtitle call that is dispatching this packet.
  const HRESULT result = Decode(*subscription, *out_);
  // A live source passes over streams it cannot decode.
  if (result == kNoSegmentOfThePages || (source_->IsLive() && result == E_FAIL)) return;
  *out_->pid = subscription->pid;
  *out_->progress = source_->Progress();
  *out_->clock = ProgramClock(subscription->programIndex);
  // A sink returns nothing, so these members carry the answer back; NextSubtitle looks at
  // sinkAnswered_ after each run.
  subtitleReady_ = true;
  subtitleResult_ = result;
  sinkAnswered_ = true;
}

// Follows the PCRs of every program whose PCR PID the packet carries (several
// programs may share one PCR PID).
void SourceSession::UpdateClocks(const uint8_t* packet) {
  const int64_t pcr = ts::PcrBase(packet);
  if (pcr == ts::kNoTimestamp) return;
  const uint16_t pid = ts::PacketPid(packet);
  const bool discontinuity = ts::Discontinuity(packet);
  for (ProgramTiming& timing : timings_) {
    if (timing.pcrPid == pid) timing.timeLine.FeedPcr(pcr, discontinuity);
  }
}

// Finds the subscription of the packet's PID, but withholds it until the program has a running
// clock, against which the subtitle's time is worked out.
Subscription* SourceSession::OfferedTo(const uint8_t* packet) {
  const uint16_t pid = ts::PacketPid(packet);
  for (auto& subscription : subscriptions_) {
    if (subscription->pid != pid) continue;
    const int32_t program = subscription->programIndex;
    // Decode and ProgramClock index timings_ without a check and rely on this one.
    if (program == kNoIndex || static_cast<size_t>(program) >= timings_.size()) return nullptr;
    if (!timings_[program].timeLine.started()) return nullptr;  // no PCR of the program yet
    return subscription.get();
  }
  return nullptr;
}

// The caller must have checked programIndex, as OfferedTo and FlushAtEnd do.
int64_t SourceSession::ProgramClock(int32_t programIndex) const {
  return timings_[programIndex].timeLine.RawClock();
}

// Decodes the assembled PES and clears the assembly on both ways out, so the next PES starts
// afresh. With unknown pages nothing is decoded: the answer is E_FAIL and no out-parameter is
// written.
HRESULT SourceSession::Decode(Subscription& subscription, const SubtitleOut& out) {
  ts::PesAssembly& assembly = *subscription.assembly;
  HRESULT result = E_FAIL;
  if (subscription.pagesKnown) {
    // The decoder's segment count before and after shows whether the PES held anything for the
    // chosen pages: 7 before and 7 after means it did not.
    const uint32_t segmentsBefore = subscription.decoder->PageSegmentCount();
    result = dvbsub::DecodePesDataField(*subscription.decoder, assembly.payload.get(),
                                        assembly.length, subscription.compositionPageId,
                                        subscription.ancillaryPageId, out.pageTimeout);
    // NotSubtitleData is excluded because it has an answer of its own, which must reach the host
    // even when the count has not moved.
    if (result != dvbsub::NotSubtitleData &&
        subscription.decoder->PageSegmentCount() == segmentsBefore) {
      assembly.ClearDecoded();
      return kNoSegmentOfThePages;
    }
    dvbsub::SubtitleCanvas& image = subscription.decoder->canvas();
    // A page in the indexed canvas is handed out by GetIndexedCanvas.
    *out.canvas = subscription.decoder->IndexedShown() ? nullptr : image.pixels();
    *out.width = image.width();
    *out.height = image.height();
    // For data that is not a subtitle the host gets the canvas and its size, but both time
    // variables keep their old values.
    if (result != dvbsub::NotSubtitleData) {
      // On the program's time line: see ts::ProgramTimeLine.
      *out.presentationTimeMs =
          timings_[subscription.programIndex].timeLine.PresentationTimeMs(assembly.pts);
      *out.pts = assembly.pts;
    }
  }
  // Must follow the last use of the assembly's pts above.
  assembly.ClearDecoded();
  return result;
}

// The end of the source: a PES that only the next start would have ended
// (one without a declared length) is decoded now, one at a time, before the
// end is reported.
HRESULT SourceSession::FlushAtEnd(const SubtitleOut& out) {
  const bool live = source_->IsLive();
  for (auto& subscription : subscriptions_) {
    const int32_t program = subscription->programIndex;
    if (program == kNoIndex || static_cast<size_t>(program) >= timings_.size()) continue;
    // The same conditions as in OfferedTo, needed again because no packet leads here.
    if (!timings_[program].timeLine.started()) continue;
    if (ts::FlushAtEnd(*subscription->assembly) != kOk) continue;
    const HRESULT result = Decode(*subscription, out);
    // The same filter as in SubtitlePacket: a live source's E_FAIL moves on to the next
    // subscription, while a file's is returned.
    if (result != kNoSegmentOfThePages && (!live || result != E_FAIL)) {
      *out.pid = subscription->pid;
      *out.progress = source_->Progress();
      *out.clock = ProgramClock(program);
      return result;
    }
  }
  return source_->EndResult();
}

// Takes runs of packets from the source, has the demultiplexer skip those without a reader and
// dispatch one that has a reader, then checks what the sinks left behind. It returns with a cue, a
// subtitle, the end of the source or the time limit.
HRESULT SourceSession::NextSubtitle(const SubtitleOut& out) {
  if (!source_) return E_FAIL;  // no source: nothing to read
  const uint64_t started = platform::TickCount64();
  const bool live = source_->IsLive();
  // Must be set before any packet is dispatched, since the subtitle sink writes through it.
  out_ = &out;
  ts::Demultiplexer& demux = parser_->demultiplexer();
  EnsureTeletextSinks();
  // Cues still waiting from earlier packets are announced before anything new is read, and only
  // once.
  if (!cueAnnounced_) {
    if (TeletextSink* waiting = FirstWaiting()) return AnnounceCues(*waiting, out);
  }
  int64_t packets = 0;
  int64_t nextTimeCheck = kPacketsPerTimeCheck;
  for (;;) {
    uint32_t wait = 0;  // a file never waits
    if (live) {
      const uint64_t elapsed = platform::TickCount64() - started;
      // After 1200 ms the source may wait 1800 ms more. From 3000 ms on the wait stays 0; the test
      // keeps the unsigned subtraction from wrapping.
      if (elapsed < kRetrievalLimitMs) wait = static_cast<uint32_t>(kRetrievalLimitMs - elapsed);
    }
    PacketRun run{};
    const PacketStatus status = source_->NextRun(run, wait);
    if (status == PacketStatus::kEnd) {
      const HRESULT flushed = FlushAtEnd(out);
      // E_FAIL is not returned yet, because teletext cues still open at the end may give the host
      // something after all.
      if (flushed != E_FAIL) return flushed;
      if (!teletextFlushed_) {
        if (TeletextSink* waiting = FlushTeletext(); waiting != nullptr && !cueAnnounced_) {
          return AnnounceCues(*waiting, out);
        }
      }
      return E_FAIL;
    }
    if (status == PacketStatus::kNothing) {
      Diagnose("GetNextSubtitle: nothing received within the time limit.\n");
      *out.progress = source_->Progress();
      return E_VELMORA_TIMEOUT;
    }
    // The packets no sink reads (nearly all of them: video and audio) are
    // only counted; the first one that a sink reads is taken by itself.
    const int32_t counted =
        demux.CountUnread(run.first, run.count, run.stride, run.syncLossesBefore, run.gapBefore);
    // With counted at 5, five packets were skipped, the sixth is dispatched and the position moves
    // by 6. The rest of the run is left for the next NextRun.
    if (counted < run.count) {
      source_->Advance(counted + 1);  // the source's position includes it
      // Sync losses and the gap lie before the run's first packet, so they go with the dispatched
      // packet only if it is that one.
      const bool first = counted == 0;
      demux.DispatchCounted(run.first + static_cast<ptrdiff_t>(counted) * run.stride,
                            first ? run.syncLossesBefore : 0, first && run.gapBefore);
      packets += counted + 1;
    } else {
      source_->Advance(counted);
      packets += counted;
    }
    if (sinkAnswered_) {
      sinkAnswered_ = false;
      // A cue goes before a subtitle. None is lost by returning here, because SubtitlePacket takes
      // no packet while an unannounced cue waits.
      if (TeletextSink* waiting = teletextWaiting_) {
        teletextWaiting_ = nullptr;
        if (!cueAnnounced_) return AnnounceCues(*waiting, out);
      }
      if (subtitleReady_) {
        subtitleReady_ = false;
        return subtitleResult_;
      }
    }
    if (packets >= nextTimeCheck) {
      // Counted from the packets actually passed, as a run can jump far beyond the mark: at 200
      // packets the next check is due at 264.
      nextTimeCheck = packets + kPacketsPerTimeCheck;
      // Applies to files too, so a long stretch without subtitles gives a timeout and the host can
      // show progress and call again.
      if (platform::TickCount64() - started > kRetrievalLimitMs) {
        *out.progress = source_->Progress();
        return E_VELMORA_TIMEOUT;
      }
    }
  }
}

HRESULT VELMORA_CALL CVelmoraObj::SelectSubtitleStream(uint32_t pid, uint32_t hostValue,
                                                       uint32_t greyscale, uint32_t contrast,
                                                       uint32_t contrastLevel,
                                                       uint32_t trackDrawnArea) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  // Select looks the PID up in the parser's catalogue, so no selection is made until that
  // catalogue can be published.
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  return Guarded([&]() -> HRESULT {
    return session_->Select(pid, hostValue,
                            SubtitleOptions{greyscale, contrast, contrastLevel, trackDrawnArea});
  });
}

HRESULT VELMORA_CALL CVelmoraObj::GetNextSubtitle(uint32_t* pid, uint32_t reserved1,
                                                  uint32_t reserved2, int64_t* presentationTimeMs,
                                                  int64_t* pts, int64_t* clock,
                                                  uint8_t* pageTimeout, uint8_t** canvas,
                                                  int32_t* width, int32_t* height,
                                                  int32_t* progress) {
  (void)reserved1;
  (void)reserved2;
  platform::CriticalSectionLock hold(lock_);
  // All nine pointers are required, because retrieval writes through them without testing them
  // again.
  if (pid == nullptr || presentationTimeMs == nullptr || pts == nullptr || clock == nullptr ||
      pageTimeout == nullptr || canvas == nullptr || width == nullptr || height == nullptr ||
      progress == nullptr) {
    return E_POINTER;
  }
  return Guarded([&]() -> HRESULT {
    // The values must stand in the order of SubtitleOut's fields. The record lives only for this
    // call, which is why NextSubtitle sets its pointer to it anew each time.
    return session_->NextSubtitle(SubtitleOut{pid, presentationTimeMs, pts, clock, pageTimeout,
                                              canvas, width, height, progress});
  });
}

HRESULT VELMORA_CALL CVelmoraObj::Rewind() {
  platform::CriticalSectionLock hold(lock_);
  // The session's Rewind reports nothing, so the host gets S_OK even when there is no source.
  session_->Rewind();
  return S_OK;
}

}  // namespace velmora::component
