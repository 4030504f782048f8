#include "component/live_packet_source.h"

#include <new>
#include <utility>

#include "component/allocation_faults.h"

namespace velmora::component {

namespace {
constexpr uint32_t kProbeWaitMs = 2000;
}  // namespace

std::unique_ptr<CLivePacketSource> CLivePacketSource::Create(
    std::unique_ptr<net::CReceiver> receiver) {
  if (!receiver || !receiver->Valid()) return nullptr;
  std::unique_ptr<CLivePacketSource> source(
      AllocationAllowed() ? new (std::nothrow) CLivePacketSource : nullptr);
  if (!source) return nullptr;
  source->live_.reset(AllocationAllowed() ? new (std::nothrow) CLiveSource(std::move(receiver))
                                          : nullptr);
  if (!source->live_ || !source->live_->Valid()) return nullptr;
  return source;
}

CLivePacketSource::~CLivePacketSource() {
  live_.reset();  // joins the threads before the blocks go
  PacketQueue::FreeBlock(current_);
}

HRESULT CLivePacketSource::Analyze(ts::CTsParser& parser) {
  if (!started_) {
    const Result result = live_->Start(parser);
    if (result != kOk) return result;  // the next Analyze tries again
    started_ = true;
  }
  if (!live_->WaitProbeDone(kProbeWaitMs)) return E_VELMORA_TIMEOUT;
  if (parser.analysisDone() && !parser.detectionFailed()) return S_OK;
  if (parser.detectionFailed()) return E_VELMORA_NOSYNC;
  // The source ended (or was stopped) before the probe finished.
  if (parser.framingKnown()) return E_VELMORA_INCOMPLETE;
  // A source that failed says why. Bytes that never showed a packet framing
  // (an HTML page served with 200, a text file) were no transport stream,
  // however short.
  const Result failure = live_->receiver().failure();
  if (failure != kOk) return failure;
  if ((parser.bytesProbed() > 0 && live_->ended()) ||
      (live_->receiver().queuedBytes() > 0 && !live_->stopped())) {
    return E_VELMORA_NOSYNC;
  }
  return E_FAIL;
}

HRESULT CLivePacketSource::EndResult() {
  // The reason is given once; every later call answers E_FAIL, the end a
  // host's pull loop waits for, so that no loop written for E_FAIL spins.
  const Result failure = live_->receiver().failure();
  if (failure == kOk || live_->stopped() || endReported_) return E_FAIL;
  endReported_ = true;
  return failure;
}

PacketStatus CLivePacketSource::NextPacket(const uint8_t** packet, uint32_t waitMs) {
  for (int pass = 0;; ++pass) {
    if (current_ != nullptr && cursor_ < current_->block.length) {
      *packet = current_->block.data + cursor_;
      syncLossesBefore_ = cursor_ == 0 ? current_->syncLosses : 0;
      gapBefore_ = cursor_ == 0 && current_->gapBefore;
      cursor_ += kTsPacketSize;
      return PacketStatus::kPacket;
    }
    PacketQueue::FreeBlock(current_);
    current_ = live_->packetQueue().PopFront();
    cursor_ = 0;
    if (current_ != nullptr) continue;
    // Nothing queued: the end once the thread has gone or a stop came.
    if (live_->ended() || live_->stopped()) {
      current_ = live_->packetQueue().PopFront();  // pushed just before the end
      if (current_ != nullptr) continue;
      return PacketStatus::kEnd;
    }
    if (pass > 0 || waitMs == 0) return PacketStatus::kNothing;
    live_->packetQueue().dataEvent().Wait(waitMs);
  }
}

PacketStatus CLivePacketSource::NextRun(PacketRun& run, uint32_t waitMs) {
  const uint8_t* packet = nullptr;
  const PacketStatus status = NextPacket(&packet, waitMs);
  if (status != PacketStatus::kPacket) return status;
  cursor_ -= kTsPacketSize;  // yielded, not taken: Advance takes it
  const int32_t left = (current_->block.length - cursor_) / kTsPacketSize;
  run.first = packet;
  run.count = left > 1 ? left : 1;
  run.stride = kTsPacketSize;
  run.syncLossesBefore = syncLossesBefore_;
  run.gapBefore = gapBefore_;
  return PacketStatus::kPacket;
}

void CLivePacketSource::Advance(int32_t count) {
  if (current_ == nullptr || count <= 0) return;
  const int32_t left = current_->block.length - cursor_;
  const int64_t step = static_cast<int64_t>(count) * kTsPacketSize;
  cursor_ += step < left ? static_cast<int32_t>(step) : left;
}

HRESULT CLivePacketSource::Stop() {
  live_->Stop();
  return S_OK;
}

}  // namespace velmora::component
