#include "component/live_source.h"

#include <utility>

#include "component/probe_loop.h"
#include "platform/debug_output.h"
#include "platform/tick.h"

namespace velmora::component {

namespace {
constexpr uint32_t kProbeWaitMs = 100;
constexpr uint32_t kGoWaitMs = 100;
constexpr uint32_t kPushWaitMs = 10;
constexpr uint32_t kThreadStopMs = 5000;
// A live probe that has not finished this long after its first data ends
// with what it found, as a file's ends at its data limit: PMTs list streams
// that are not sent (a service's second audio off air) and some muxers write
// a wrong CRC_32 on every table, and a probe waiting for them would never let
// the host select. Broadcast repeats its tables within 0.5 s (the SDT within
// 2 s) and video headers within a GOP.
constexpr uint64_t kLiveAnalysisLimitMs = 5000;
// Tables taken unchecked at the limit may name streams not read yet: the
// probe goes on for them, at most twice (PAT, then PMT).
constexpr int32_t kLiveAnalysisRereads = 2;
}  // namespace

CLiveSource::CLiveSource(std::unique_ptr<net::CReceiver> receiver)
    : receiver_(std::move(receiver)) {}

CLiveSource::~CLiveSource() {
  Stop();
  if (parseThread_.Running()) {
    // The thread still runs after the time limit: wait for it, since it uses
    // the parser, the receiver and the queue that are about to go.
    parseThread_.Wait(platform::kInfinite);
  }
}

bool CLiveSource::Valid() const { return receiver_ != nullptr && receiver_->Valid(); }

Result CLiveSource::Start(ts::CTsParser& parser) {
  if (parser_ != nullptr && parser_ != &parser) return kFail;  // one parser for good
  parser_ = &parser;
  parser.SetLive(true);  // junk before the stream does not end the source
  const Result initialised = receiver_->SocketInit();
  if (initialised != kOk) return initialised;
  if (!receiver_->StartReceiving()) return kFail;
  platform::DebugLine("Receiver started...\n");
  stopEvent_.Reset();
  probeDoneEvent_.Reset();
  // TCP can wait: a host slower than the server holds the server back
  // instead of losing packets. UDP cannot, and drops the oldest.
  packetQueue_.SetWaiting(receiver_->ByteStream());
  if (!parseThreadStarted_) {
    if (!parseThread_.Start(&ThreadBody, this, platform::ThreadPriority::Normal)) {
      receiver_->StopReceiving();
      return kFail;
    }
    parseThreadStarted_ = true;
    platform::DebugLine("Parsing thread started.\n");
  }
  return kOk;
}

void CLiveSource::SignalStop() {
  // The receive loop ends before the parse-and-push thread learns of the
  // stop, so that its closing line comes first and no receive lands after.
  receiver_->StopReceiving();
  stopEvent_.Set();
  packetQueue_.Release();  // a push waiting for room ends
  packetQueue_.dataEvent().Set();
  receiver_->rawQueue().dataEvent().Set();
}

void CLiveSource::Stop() {
  SignalStop();
  receiver_->StopReceiving();
  if (parseThread_.Running()) parseThread_.Wait(kThreadStopMs);
}

void CLiveSource::ThreadBody(void* self) {
  auto* source = static_cast<CLiveSource*>(self);
  source->ParseAndPush();
  source->probeDoneEvent_.Set();  // also when a stop ended the probe
  source->ended_.store(true, std::memory_order_release);
  // A retrieval waiting for blocks learns at once that none will come.
  source->packetQueue_.dataEvent().Set();
}

bool CLiveSource::BeginProbe(ts::CTsParser& parser, HRESULT& result) {
  (void)parser;
  (void)result;
  structureKnown_ = drained_ = timedOut_ = false;
  passStarted_ = 0;
  rereads_ = 0;
  block_ = nullptr;
  return true;
}

void CLiveSource::NoteFraming() {
  if (structureKnown_ || !parser_->framingKnown()) return;
  structureKnown_ = true;
  repacketiser_.Configure(parser_->packetStructure(), parser_->referenceRtpHeader());
  platform::DebugLine("MPEG-TS packet structure determined\n");
}

bool CLiveSource::NextOfBlock(ProbeRun& run) {
  const net::PacketBlock& block = *block_;
  if (block.datagramCount == 0) {
    if (blockHanded_) return false;
    blockHanded_ = true;
    run = ProbeRun{block.data + block.offset, block.length - block.offset, false, false};
    return true;
  }
  while (datagram_ < block.datagramCount) {
    const int32_t end = block.datagramEnds[datagram_++];
    if (end <= blockStart_ || end > block.length) continue;
    run = ProbeRun{block.data + blockStart_, end - blockStart_, true, false};
    blockStart_ = end;
    return true;
  }
  return false;
}

RunStatus CLiveSource::NextProbeRun(ProbeRun& run) {
  net::BlockQueue& raw = receiver_->rawQueue();
  NoteFraming();
  for (;;) {
    if (block_ != nullptr) {
      if (NextOfBlock(run)) return RunStatus::kRun;
      raw.PopFront();
      block_ = nullptr;
    }
    if (stopEvent_.Wait(0)) {
      receiver_->StopReceiving();
      return RunStatus::kStopped;
    }
    // The source ended before the analysis: what was read is all there is.
    if (ReceiverDrained()) {
      drained_ = true;
      return RunStatus::kEnd;
    }
    if (structureKnown_ && passStarted_ != 0 &&
        platform::TickCount64() - passStarted_ >= kLiveAnalysisLimitMs) {
      timedOut_ = true;
      return RunStatus::kEnd;
    }
    block_ = raw.Front();
    if (block_ == nullptr) {
      raw.dataEvent().Wait(kProbeWaitMs);
      continue;
    }
    if (passStarted_ == 0) passStarted_ = platform::TickCount64();
    datagram_ = 0;
    blockStart_ = block_->offset;
    blockHanded_ = false;
  }
}

bool CLiveSource::ProbeAgain() {
  if (drained_ || rereads_++ >= kLiveAnalysisRereads) return false;
  timedOut_ = false;
  passStarted_ = platform::TickCount64();
  return true;
}

HRESULT CLiveSource::FinishProbe(ts::CTsParser& parser, HRESULT result) {
  (void)parser;
  NoteFraming();
  // The rest of a block the probe ended in is not retrieval's.
  if (block_ != nullptr) {
    receiver_->rawQueue().PopFront();
    block_ = nullptr;
  }
  if (result == E_VELMORA_INCOMPLETE && timedOut_) {
    platform::DebugLine("Parser: the analysis did not finish in time; the catalogue is partial.\n");
  }
  return result;
}

void CLiveSource::ParseAndPush() {
  const HRESULT probed = RunProbe(*this, *parser_);
  if (probed == E_ABORT) return;  // stopped
  const bool lastProbe = probed != E_VELMORA_NOSYNC;
  const bool structureKnown = structureKnown_;

  probeDoneEvent_.Set();
  platform::DebugLine("Parser: Got enough data or timeout occured.\n");
  while (!goEvent_.Wait(kGoWaitMs)) {
    receiver_->ClearQueue();
    if (stopEvent_.Wait(0)) {
      receiver_->StopReceiving();
      return;
    }
    if (ReceiverDrained()) return;
  }
  if (!lastProbe || !structureKnown) {
    receiver_->StopReceiving();
    platform::DebugLine("MPEG-TS is not valid.\n");
    return;
  }

  // Data were dropped while waiting: nothing carried joins what comes now.
  repacketiser_.DropCarry();
  net::BlockQueue& raw = receiver_->rawQueue();
  while (!stopEvent_.Wait(0)) {
    if (ReceiverDrained()) break;
    raw.dataEvent().Wait(kPushWaitMs);
    const int32_t count = raw.Count();
    for (int32_t i = 0; i < count; ++i) {
      net::PacketBlock* block = raw.Front();
      if (block == nullptr) break;
      // A new connection's bytes do not continue a packet cut off before.
      if (receiver_->TakeGap(*block)) repacketiser_.DropCarry();
      if (block->datagramCount > 0) {
        repacketiser_.RepacketiseDatagrams(*block, packetQueue_);
      } else {
        repacketiser_.Repacketise(block->data + block->offset, block->length - block->offset,
                                  packetQueue_);
      }
      raw.PopFront();
    }
  }
  platform::DebugLine("Parse&Push thread finished.\n");
  receiver_->StopReceiving();
  receiver_->ClearQueue();
}

}  // namespace velmora::component
