// SelectSubtitleStream, GetNextSubtitle and Rewind on a file source, with the
// per-program clocks.
#include <new>

#include "component/allocation_faults.h"
#include "component/guard.h"
#include "component/velmora_object.h"
#include "platform/tick.h"
#include "ts/ts_packet.h"

namespace velmora::component {

namespace {

constexpr uint64_t kRetrievalLimitMs = 3000;
constexpr uint8_t kDataIdentifier = 0x20;
constexpr uint8_t kSubtitleStreamId = 0x00;
constexpr uint8_t kSegmentSync = 0x0F;
// Reading the tick counter for every packet would cost more than the packet.
constexpr int kPacketsPerTimeCheck = 64;
// Decode's answer for a PES without a segment of the selected pages (another
// page on the same PID, or none at all): not reported to the host.
constexpr HRESULT kNoSegmentOfThePages = 0x100;

}  // namespace

HRESULT VELMORA_CALL CVelmoraObj::SelectSubtitleStream(uint32_t pid, uint32_t hostValue,
                                                       uint32_t greyscale, uint32_t contrast,
                                                       uint32_t contrastLevel,
                                                       uint32_t trackDrawnArea) {
  platform::CriticalSectionLock hold(lock_);
  return Guarded([&]() -> HRESULT {
    for (auto& existing : subscriptions_) {
      if (existing->pid != pid) continue;
      existing->decoder->SetGreyscale(greyscale != 0);
      existing->decoder->SetContrastEnabled(contrast != 0);
      existing->decoder->SetContrastLevel(static_cast<uint8_t>(contrastLevel & 0xFF));
      existing->decoder->SetTrackDrawnArea(trackDrawnArea != 0);
      existing->hostValue = hostValue;
      return S_OK;
    }

    auto subscription = std::make_unique<Subscription>();
    subscription->pid = pid;
    subscription->hostValue = hostValue;
    subscription->assembly.reset(AllocationAllowed() ? new (std::nothrow) PesAssembly : nullptr);
    if (!subscription->assembly || !subscription->assembly->Allocate()) return E_OUTOFMEMORY;
    subscription->decoder.reset(AllocationAllowed() ? new (std::nothrow) dvbsub::CSubtitleDecoder
                                                    : nullptr);
    if (!subscription->decoder || !subscription->decoder->Valid()) return E_OUTOFMEMORY;
    if (greyscale != 0) subscription->decoder->SetGreyscale(true);
    if (contrast != 0) {
      subscription->decoder->SetContrastEnabled(true);
      subscription->decoder->SetContrastLevel(static_cast<uint8_t>(contrastLevel & 0xFF));
    }
    subscription->decoder->SetTrackDrawnArea(trackDrawnArea != 0);

    const auto& programs = parser_->programs();
    for (size_t p = 0; p < programs.size() && subscription->programIndex == kNoIndex; ++p) {
      for (size_t s = 0; s < programs[p].streams.size(); ++s) {
        if (programs[p].streams[s].pid == pid) {
          subscription->programIndex = static_cast<int32_t>(p);
          subscription->streamIndex = static_cast<int32_t>(s);
          break;
        }
      }
    }
    if (subscription->programIndex != kNoIndex && timings_.empty()) {
      timings_.reserve(programs.size());
      for (const ts::ProgramEntry& program : programs) {
        ProgramTiming timing;
        timing.pcrPid = program.streams.empty() ? 0 : program.streams.front().pcrPid;
        timings_.push_back(timing);
      }
    }
    subscriptions_.push_back(std::move(subscription));
    MarkInterestingPids();
    return S_OK;
  });
}

void CVelmoraObj::MarkInterestingPids() {
  pcrPids_.reset();
  subscribedPids_.reset();
  for (const ProgramTiming& timing : timings_) pcrPids_.set(timing.pcrPid & 0x1FFF);
  for (const auto& subscription : subscriptions_) subscribedPids_.set(subscription->pid & 0x1FFF);
}

// Follows the PCRs of every program whose PCR PID the packet carries (several
// programs may share one PCR PID).
void CVelmoraObj::UpdateClocks(const uint8_t* packet) {
  const int64_t pcr = ts::PcrBase(packet);
  if (pcr == ts::kNoTimestamp) return;
  const uint16_t pid = ts::PacketPid(packet);
  const bool discontinuity = ts::Discontinuity(packet);
  for (ProgramTiming& timing : timings_) {
    if (timing.pcrPid == pid) timing.timeLine.FeedPcr(pcr, discontinuity);
  }
}

Subscription* CVelmoraObj::OfferedTo(const uint8_t* packet) {
  const uint16_t pid = ts::PacketPid(packet);
  for (auto& subscription : subscriptions_) {
    if (subscription->pid != pid) continue;
    const int32_t program = subscription->programIndex;
    if (program == kNoIndex || static_cast<size_t>(program) >= timings_.size()) return nullptr;
    if (!timings_[program].timeLine.started()) return nullptr;  // no PCR of the program yet
    return subscription.get();
  }
  return nullptr;
}

int64_t CVelmoraObj::ProgramClock(int32_t programIndex) const {
  return timings_[programIndex].timeLine.RawClock();
}

int32_t CVelmoraObj::Progress() const {
  if (fileSize_ <= 0) return 0;
  return static_cast<int32_t>(filePosition_ * 1000 / fileSize_);
}

HRESULT CVelmoraObj::Decode(Subscription& subscription, uint8_t* pageTimeout, uint8_t** canvas,
                            int32_t* width, int32_t* height, int64_t* presentationTimeMs,
                            int64_t* pts) {
  PesAssembly& assembly = *subscription.assembly;
  const ts::StreamRecord* stream = StreamAt(static_cast<uint32_t>(subscription.programIndex),
                                            static_cast<uint32_t>(subscription.streamIndex));
  HRESULT result = E_FAIL;
  if (stream != nullptr && !stream->subtitling.empty()) {
    const ts::SubtitlingEntry& entry = stream->subtitling.front();
    const uint8_t* data = assembly.payload.get();
    const int32_t length = assembly.length;
    if (length < 2 || data[0] != kDataIdentifier || data[1] != kSubtitleStreamId) {
      result = dvbsub::NotSubtitleData;
    } else {
      const uint32_t segmentsBefore = subscription.decoder->PageSegmentCount();
      uint8_t flags = 0;
      int32_t offset = 2;
      while (offset + 6 <= length && data[offset] == kSegmentSync) {
        const int32_t total = 6 + ((data[offset + 4] << 8) | data[offset + 5]);
        if (offset + total > length) break;  // a segment cut short is not processed
        int32_t stepped = 0;
        flags |= subscription.decoder->ProcessSegment(data + offset, length - offset, &stepped,
                                                      entry.compositionPageId,
                                                      entry.ancillaryPageId, pageTimeout);
        offset += total;
        if (flags & dvbsub::EndOfDisplaySet) break;
      }
      result = flags;
      if (subscription.decoder->PageSegmentCount() == segmentsBefore) {
        assembly.ClearDecoded();
        return kNoSegmentOfThePages;
      }
    }
    dvbsub::SubtitleCanvas& image = subscription.decoder->canvas();
    *canvas = image.pixels();
    *width = image.width();
    *height = image.height();
    if (result != dvbsub::NotSubtitleData) {
      // On the program's time line: see ts::ProgramTimeLine.
      *presentationTimeMs =
          timings_[subscription.programIndex].timeLine.PresentationTimeMs(assembly.pts);
      *pts = assembly.pts;
    }
  }
  assembly.ClearDecoded();
  return result;
}

HRESULT CVelmoraObj::NextSubtitleFromFile(uint32_t* pid, int64_t* presentationTimeMs, int64_t* pts,
                                          int64_t* clock, uint8_t* pageTimeout, uint8_t** canvas,
                                          int32_t* width, int32_t* height, int32_t* progress) {
  const uint64_t started = platform::TickCount64();
  const int32_t stride = 188 + packetExtra_;
  for (int packets = 1;; ++packets) {
    const uint8_t* packet = file_->Peek(filePosition_, stride);
    filePosition_ += stride;
    if (packet == nullptr) return E_FAIL;  // the end of the file
    const uint16_t packetPid = ts::PacketPid(packet);
    if (pcrPids_.test(packetPid)) UpdateClocks(packet);
    if (subscribedPids_.test(packetPid)) {
      Subscription* subscription = OfferedTo(packet);
      if (subscription != nullptr && Assemble(*parser_, packet, *subscription->assembly) == kOk) {
        const HRESULT result =
            Decode(*subscription, pageTimeout, canvas, width, height, presentationTimeMs, pts);
        if (result != kNoSegmentOfThePages) {
          *pid = subscription->pid;
          *progress = Progress();
          *clock = ProgramClock(subscription->programIndex);
          return result;
        }
      }
    }
    if (packets % kPacketsPerTimeCheck == 0 &&
        platform::TickCount64() - started > kRetrievalLimitMs) {
      *progress = Progress();
      return E_VELMORA_TIMEOUT;
    }
  }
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
  if (pid == nullptr || presentationTimeMs == nullptr || pts == nullptr || clock == nullptr ||
      pageTimeout == nullptr || canvas == nullptr || width == nullptr || height == nullptr ||
      progress == nullptr) {
    return E_POINTER;
  }
  return Guarded([&]() -> HRESULT {
    if (networkMode_) return E_FAIL;  // no live source can exist yet
    return NextSubtitleFromFile(pid, presentationTimeMs, pts, clock, pageTimeout, canvas, width,
                                height, progress);
  });
}

HRESULT VELMORA_CALL CVelmoraObj::Rewind() {
  platform::CriticalSectionLock hold(lock_);
  if (!networkMode_) filePosition_ = syncOffset_;
  for (auto& subscription : subscriptions_) {
    subscription->decoder->Reset();
    const int32_t program = subscription->programIndex;
    if (program != kNoIndex && static_cast<size_t>(program) < timings_.size()) {
      timings_[program].timeLine.Restart();
    }
  }
  return S_OK;
}

}  // namespace velmora::component
