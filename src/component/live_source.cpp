#include "component/live_source.h"

#include <utility>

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

// A block of datagrams is probed a datagram at a time, so that RTP is read
// from each datagram's own header.
bool CLiveSource::ProbeBlock(ts::CTsParser& parser, const net::PacketBlock& block) {
  if (block.datagramCount == 0) {
    return parser.Probe(block.data + block.offset, block.length - block.offset);
  }
  int32_t start = block.offset;
  for (int32_t i = 0; i < block.datagramCount && !parser.analysisDone(); ++i) {
    const int32_t end = block.datagramEnds[i];
    if (end <= start || end > block.length) continue;
    if (!parser.ProbeDatagram(block.data + start, end - start)) return false;
    start = end;
  }
  return true;
}

bool CLiveSource::ProbeReceived(bool& structureKnown, bool& lastProbe) {
  ts::CTsParser& parser = *parser_;
  net::BlockQueue& raw = receiver_->rawQueue();
  uint64_t passStarted = 0;  // tick of the pass's first data; 0 before any
  int32_t rereads = 0;
  while (!parser.analysisDone()) {
    if (stopEvent_.Wait(0)) {
      receiver_->StopReceiving();
      return false;
    }
    // The source ended before the analysis: what was read is all there is.
    if (ReceiverDrained()) {
      if (structureKnown) parser.EndProbe();
      return true;
    }
    if (structureKnown && passStarted != 0 &&
        platform::TickCount64() - passStarted >= kLiveAnalysisLimitMs) {
      const bool readAgain = parser.EndProbe();
      if (parser.analysisDone()) break;
      if (!readAgain || rereads++ >= kLiveAnalysisRereads) {
        platform::DebugLine(
            "Parser: the analysis did not finish in time; the catalogue is partial.\n");
        return true;
      }
      passStarted = platform::TickCount64();
    }
    raw.dataEvent().Wait(kProbeWaitMs);
    const int32_t count = raw.Count();
    for (int32_t i = 0; i < count && !parser.analysisDone(); ++i) {
      net::PacketBlock* block = raw.Front();
      if (block == nullptr) break;
      if (passStarted == 0) passStarted = platform::TickCount64();
      lastProbe = ProbeBlock(parser, *block);
      if (!structureKnown && parser.framingKnown()) {
        structureKnown = true;
        repacketiser_.Configure(parser.packetStructure(), parser.referenceRtpHeader());
        platform::DebugLine("MPEG-TS packet structure determined\n");
      }
      raw.PopFront();
      if (!lastProbe) break;  // not a transport stream: the parser has set analysisDone
    }
  }
  return true;
}

void CLiveSource::ParseAndPush() {
  bool structureKnown = false;
  bool lastProbe = true;
  if (!ProbeReceived(structureKnown, lastProbe)) return;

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
