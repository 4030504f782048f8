// CReceiver: a network byte source. It owns the socket, the receive pool that
// received bytes land in, and the receive thread, which runs the source's
// receive loop over a completion port with one receive outstanding. UDP
// (CUdpReceiver) and HTTP (CHttpReceiver) are its peers; what reads the
// bytes sees only this class.
//
// The reader's side: SocketInit, then StartReceiving; blocks come from
// rawQueue() (each popped when read), TakeGap tells a block that follows lost
// bytes, finished() says no block will come, failure() why; StopReceiving
// ends the thread from any thread.
#ifndef VELMORA_NET_RECEIVER_H
#define VELMORA_NET_RECEIVER_H

#include <atomic>
#include <cstdint>

#include "net/block_queue.h"
#include "net/receive_pool.h"
#include "platform/completion_port.h"
#include "platform/critical_section.h"
#include "platform/result.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace velmora::net {

// A partly filled buffer is handed on after this long without data.
inline constexpr uint32_t kIdleFlushMs = 100;

class CReceiver {
 public:
  virtual ~CReceiver();
  CReceiver(const CReceiver&) = delete;
  CReceiver& operator=(const CReceiver&) = delete;

  // Its buffers were allocated.
  virtual bool Valid() const { return pool_.Valid(); }

  // Network start-up and whatever the source opens before its thread (the
  // UDP socket): 0, a Winsock error as an HRESULT, E_FAIL, or the source's
  // own result.
  Result SocketInit();
  bool StartReceiving();
  // Ends the receive thread (from any thread, any number of times).
  void StopReceiving();

  // A byte stream that can be held back (TCP): a reader slower than the
  // sender should wait rather than drop. Otherwise datagrams, each block
  // recording where each ends.
  virtual bool ByteStream() const = 0;
  // How long a connection lost mid-stream is made anew (0: never), from any
  // thread; a source without connections ignores it.
  virtual void SetReconnectLimit(uint32_t /*limitMs*/) {}

  BlockQueue& rawQueue() { return pool_.queue(); }
  void ClearQueue() { pool_.queue().Clear(); }
  // True, once, for the first block handed on after a gap in the stream
  // (a new connection): bytes carried from before must not join it.
  bool TakeGap(const PacketBlock& block) { return pool_.TakeGap(block); }
  // The receive loop has ended (error, end of stream or stop).
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // Why the source failed (a Winsock result, an HTTP status result, or one
  // of platform/result.h), or kOk: none, or the stream ended as announced.
  Result failure() const { return failure_.load(std::memory_order_acquire); }
  // Payload bytes handed on so far.
  int64_t queuedBytes() const { return pool_.queuedBytes(); }
  // Receives dropped because every buffer was lent out.
  int64_t lostReceives() const { return pool_.lostReceives(); }

 protected:
  CReceiver();

  // In SocketInit, on the caller's thread, after the network start-up.
  virtual Result Open() = 0;
  // The receive thread's loop; ends with Finish.
  virtual void Receive() = 0;

  bool stopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
  const std::atomic<bool>& stopFlag() const { return stopRequested_; }
  void Fail(Result why) { failure_.store(why, std::memory_order_release); }
  void CloseSocket();
  // Closes the port and the socket, says line (if any), and marks the loop
  // ended.
  void Finish(const char* line);
  // After kIdleFlushMs without data: takes back the outstanding receive,
  // hands on what the current buffer holds and posts the next receive of
  // length bytes. False when the loop must end: ended is set when that is
  // the end of a chunked body.
  bool IdleFlush(int32_t length, bool& ended);
  // Bytes the last IdleFlush took back with the receive.
  int32_t idleTaken() const { return idleTaken_; }

  ReceivePool pool_;
  platform::Socket socket_;
  platform::CompletionPort completionPort_;

 private:
  static void ThreadBody(void* self);

  platform::Thread receiveThread_;
  platform::CriticalSection socketLock_;
  platform::CriticalSection stopLock_;
  int32_t idleTaken_ = 0;
  bool networkStarted_ = false;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{false};
  std::atomic<Result> failure_{kOk};
};

}  // namespace velmora::net

#endif
