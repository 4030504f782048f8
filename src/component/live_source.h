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
#include "component/repacketiser.h"
#include "net/block_queue.h"
#include "net/receiver.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "ts/ts_parser.h"

namespace velmora::component {

class CLiveSource {
 public:
  // receiver is configured (address or request) but not started.
  explicit CLiveSource(std::unique_ptr<net::CReceiver> receiver);
  // Stops whatever still runs and joins the threads before anything they
  // use is freed.
  ~CLiveSource();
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
  // Probe phase; false when the thread is to end.
  bool ProbeReceived(bool& structureKnown, bool& lastProbe);
  static bool ProbeBlock(ts::CTsParser& parser, const net::PacketBlock& block);
  bool ReceiverDrained() { return receiver_->finished() && receiver_->rawQueue().Count() == 0; }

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
};

}  // namespace velmora::component

#endif
