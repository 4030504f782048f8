// CReceiver: the network side of a live source. It owns the socket, the kPoolSize
// receive buffers that received bytes land in, the queue that lends full
// buffers to the parse-and-push thread, and the receive thread, which runs
// the UDP or the HTTP receive loop over a completion port with one receive
// outstanding.
#ifndef VELMORA_NET_RECEIVER_H
#define VELMORA_NET_RECEIVER_H

#include <atomic>
#include <cstdint>
#include <string>

#include "net/block_queue.h"
#include "net/chunked_decoder.h"
#include "platform/completion_port.h"
#include "platform/critical_section.h"
#include "platform/result.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace velmora::net {

struct HttpResponseHead;

inline constexpr int32_t kReceiveLength = 50008;  // 38 datagrams of 7 packets of 188 bytes
// The largest UDP payload over IPv4 (65,535 less the IP and UDP headers): a
// datagram receive asks for this much, so that no sender's datagram fails.
inline constexpr int32_t kLargestDatagram = 65507;
// A receive may start at kReceiveLength - 1 and be a largest datagram.
inline constexpr int32_t kReceiveBufferSize = kReceiveLength + kLargestDatagram;
inline constexpr int32_t kDechunkBufferSize = 150024;
inline constexpr int32_t kSocketReceiveBuffer = kPoolSize * 100016;
inline constexpr Result kUdpBindFailed = 0x801;
// A server that sends nothing for this long has lost its connection (the
// retrieval limit): it is made anew, as after a reset.
inline constexpr uint32_t kStallLimitMs = 3000;
// How long an HTTP source that lost its connection is tried again.
inline constexpr uint32_t kDefaultReconnectLimitMs = 30000;
// A partly filled buffer is handed on after this long without data.
inline constexpr uint32_t kIdleFlushMs = 100;

class CReceiver {
 public:
  CReceiver();
  ~CReceiver();
  CReceiver(const CReceiver&) = delete;
  CReceiver& operator=(const CReceiver&) = delete;

  bool Valid() const { return buffers_ != nullptr; }

  // Addresses in network byte order; interfaceIndex -1 for none.
  void SetMulticastSource(uint32_t groupAddress, uint32_t interfaceAddress, int32_t interfaceIndex,
                          uint16_t portNetworkOrder);
  // Builds the request (see BuildHttpRequest) and switches to HTTP for good;
  // E_INVALIDARG, with nothing stored, for a request that would be unsafe.
  Result SetHttpRequest(const std::string& host, const std::string& service,
                        const std::string& authorization, const std::string& path,
                        const std::string& query);

  // Network start-up and, for UDP, the socket: 0, a Winsock error as an
  // HRESULT, E_FAIL, or kUdpBindFailed.
  Result SocketInit();
  bool StartReceiving();
  // Ends the receive thread (from any thread, any number of times).
  void StopReceiving();
  void ClearQueue() { rawQueue_.Clear(); }

  // Buffer accounting after a receive of bytes at receiveAt(): 0, E_FAIL
  // (the bytes were dropped: no buffer was free) or E_ABORT (end of body).
  Result OnReceived(int32_t bytes, bool chunked);
  // Hands the partly filled buffer on; E_ABORT at the end of a chunked body.
  Result Flush(bool chunked);
  uint8_t* receiveAt() const { return receiveAt_; }

  // HTTP: how long a connection lost mid-body (reset, closed, stalled) is
  // made anew, with waits of 0.5, 1, 2, 4 s ... between tries; 0: never.
  void SetReconnectLimit(uint32_t limitMs) { reconnectLimitMs_ = limitMs; }
  // Why the source failed (a Winsock result, an HTTP status result, or one
  // of platform/result.h), or kOk: none, or the body ended as announced.
  Result failure() const { return failure_.load(std::memory_order_acquire); }
  // Payload bytes handed on so far.
  int64_t queuedBytes() const { return queuedBytes_.load(std::memory_order_relaxed); }
  // True, once, for the first block handed on after a gap in the stream
  // (a new connection): bytes carried from before must not join it.
  bool TakeGap(const PacketBlock& block);

  BlockQueue& rawQueue() { return rawQueue_; }
  bool useHttp() const { return useHttp_; }
  // The receive loop has ended (error, end of stream or stop).
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // Receives dropped because every buffer was lent out.
  int64_t lostReceives() const { return lostReceives_.load(std::memory_order_relaxed); }
  const std::string& requestText() const { return requestText_; }

 private:
  struct Buffers;
  static void ReceiveThreadBody(void* self);
  Result CreateUdpSocket();
  void UdpReceiveLoop();
  Result CreateHttpSocket();
  Result HttpReceiveLoop();
  // One connection's request, response header and body: how it ended.
  int32_t ReadHttpResponse();
  // A receive while the header is incomplete: HttpRefused, HttpIncomplete
  // (the next receive is posted) or HttpAccepted (bytes not yet counted).
  int32_t TakeHeaderBytes(int32_t bytes, HttpResponseHead& head);
  // Takes back the outstanding receive; the body so far reaches the queue,
  // a header begun is dropped.
  void LeaveConnection(bool headerComplete, bool chunked);
  // Waits before a new connection; false when a stop came.
  bool WaitToReconnect(uint32_t waitMs);
  void Fail(Result why) { failure_.store(why, std::memory_order_release); }
  Result SendRequest();
  // After kIdleFlushMs without data: takes back the outstanding receive and
  // hands on what the current buffer holds. False when the loop must end.
  bool IdleFlush(bool chunked, bool& ended);
  // TCP: waits (stop aside) until a receive buffer is free rather than
  // reading into the discard buffer, so the server is held back instead of
  // its bytes lost. False when a stop came.
  bool WaitForFreeBuffer();
  void CloseSocket();
  void PointDescriptor();
  void Finish(const char* line);

  platform::Socket socket_;
  Buffers* buffers_ = nullptr;
  PacketBlock receiveBlocks_[kPoolSize];
  ChunkedDecoder decoder_;
  uint8_t* receiveAt_ = nullptr;
  int32_t fill_ = 0;
  int32_t currentSlot_ = 0;
  std::string host_;
  std::string service_;
  std::string requestText_;
  platform::CompletionPort completionPort_;
  platform::Thread receiveThread_;
  platform::CriticalSection socketLock_;
  platform::CriticalSection stopLock_;
  uint32_t groupAddress_ = 0;
  uint32_t interfaceAddress_ = 0;
  uint16_t port_ = 0;
  int32_t interfaceIndex_ = -1;
  uint32_t reconnectLimitMs_ = kDefaultReconnectLimitMs;
  int32_t dechunkVerdict_ = 0;  // of the last block decoded
  int32_t idleTaken_ = 0;       // bytes of the receive an idle flush took back
  bool answered_ = false;       // this connection's response was accepted
  bool pendingGap_ = false;     // the next block handed on follows a gap
  bool gapBefore_[kPoolSize] = {};
  bool useHttp_ = false;
  bool networkStarted_ = false;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int64_t> lostReceives_{0};
  std::atomic<int64_t> queuedBytes_{0};
  std::atomic<Result> failure_{kOk};
  BlockQueue rawQueue_;
};

}  // namespace velmora::net

#endif
