// CLiveSource: a network source with its receiver (UDP or HTTP, whichever it
// was made with), its packet queue and the
// parse-and-push thread, which probes the received stream with the object's
// parser until the analysis is done, waits for the host to select a stream,
// and then cuts the received bytes into packet blocks for retrieval.
#ifndef VELMORA_COMPONENT_LIVE_SOURCE_H
#define VELMORA_COMPONENT_LIVE_SOURCE_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "component/packet_queue.h"
#include "component/probe_source.h"
#include "component/repacketiser.h"
#include "net/block_queue.h"
#include "net/receiver.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "ts/ts_parser.h"

namespace velmora::component {

// The probe thread runs the one probe loop (RunProbe) over the received
// blocks; this is its side of it.
class CLiveSource final : private IProbeSource {
 public:
  // receiver is configured (address or request) but not started.
  explicit CLiveSource(std::unique_ptr<net::CReceiver> receiver);
  // Stops whatever still runs and joins the threads before anything they
  // use is freed.
  ~CLiveSource() override;
  CLiveSource(const CLiveSource&) = delete;
  CLiveSource& operator=(const CLiveSource&) = delete;

  bool Valid() const;
  net::CReceiver& receiver() { return *receiver_; }
  PacketQueue& packetQueue() { return packetQueue_; }

  // Starts receiving and the parse-and-push thread, which probes with
  // parser (it must outlive the live source): 0 or SocketInit's error.
  Result Start(ts::CTsParser& parser);
  // Stops the receiver, then marks the stop and wakes every waiter (a
  // retrieval waiting for blocks too); takes no lock of the object's, so it
  // may run before the caller takes it.
  void SignalStop();
  // SignalStop, then waits at most 5000 ms for the parse-and-push thread.
  void Stop();

  bool probeDone() { return probeDoneEvent_.Wait(0); }
  bool WaitProbeDone(uint32_t timeoutMs) { return probeDoneEvent_.Wait(timeoutMs); }
  void Go() { goEvent_.Set(); }
  bool stopped() { return stopEvent_.Wait(0); }
  // Nothing more will reach the packet queue: the thread has ended.
  bool ended() const { return ended_.load(std::memory_order_acquire); }

 private:
  static void ThreadBody(void* self);
  void ParseAndPush();
  bool ReceiverDrained() { return receiver_->finished() && receiver_->rawQueue().Count() == 0; }

  // The probe's side (IProbeSource): the received blocks as runs, a block of
  // datagrams a datagram at a time (RTP is read from each datagram's own
  // header); the data end where the receiver finished, or when the probe has
  // not finished in kLiveAnalysisLimitMs, and a new while begins when the
  // parser asks for more (tables taken unchecked name streams not read yet).
  bool BeginProbe(ts::CTsParser& parser, HRESULT& result) override;
  RunStatus NextProbeRun(ProbeRun& run) override;
  bool ProbedAny() const override { return structureKnown_; }
  bool ProbeAgain() override;
  HRESULT FinishProbe(ts::CTsParser& parser, HRESULT result) override;
  // The next run of block_; false when it has no more.
  bool NextOfBlock(ProbeRun& run);
  // The framing became known: retrieval's framer learns it.
  void NoteFraming();

  ts::CTsParser* parser_ = nullptr;
  std::unique_ptr<net::CReceiver> receiver_;
  PacketQueue packetQueue_;
  Repacketiser repacketiser_;
  platform::Event stopEvent_{/*manualReset=*/true, /*initiallySignalled=*/false};
  platform::Event probeDoneEvent_{/*manualReset=*/true, /*initiallySignalled=*/false};
  platform::Event goEvent_{/*manualReset=*/true, /*initiallySignalled=*/false};
  platform::Thread parseThread_;
  bool parseThreadStarted_ = false;
  std::atomic<bool> ended_{false};
  // The probe's reading.
  bool structureKnown_ = false;
  bool drained_ = false;
  bool timedOut_ = false;
  uint64_t passStarted_ = 0;  // tick of the while's first data; 0 before any
  int32_t rereads_ = 0;
  net::PacketBlock* block_ = nullptr;  // the block being probed, still queued
  int32_t datagram_ = 0;
  int32_t blockStart_ = 0;
  bool blockHanded_ = false;
};

}  // namespace velmora::component

#endif
