// CHttpReceiver: an HTTP source. One TCP connection at a time: connect, send
// the request, check the response header and read the body, decoding the
// chunked transfer coding; a connection lost mid-body (reset, closed,
// stalled) is made anew for a while. A body whose server announced its
// length or byte ranges is asked for from the first byte not received
// ("Range: bytes=N-"): a 206 from there goes on without a gap; a 200 sends
// the body from its start again, and the new bytes are marked as after one.
#ifndef VELMORA_NET_HTTP_RECEIVER_H
#define VELMORA_NET_HTTP_RECEIVER_H

#include <atomic>
#include <cstdint>
#include <string>

#include "net/chunked_decoder.h"
#include "net/receiver.h"

namespace velmora::net {

struct HttpResponseHead;

inline constexpr int32_t kDechunkBufferSize = 150024;
// A server that sends nothing for this long has lost its connection (the
// retrieval limit): it is made anew, as after a reset.
inline constexpr uint32_t kStallLimitMs = 3000;
// How long an HTTP source that lost its connection is tried again.
inline constexpr uint32_t kDefaultReconnectLimitMs = 30000;

class CHttpReceiver final : public CReceiver {
 public:
  CHttpReceiver();
  ~CHttpReceiver() override;

  bool Valid() const override { return CReceiver::Valid() && dechunk_ != nullptr; }

  // Builds the request (see BuildHttpRequest); E_INVALIDARG, with nothing
  // stored, for a request that would be unsafe.
  Result SetHttpRequest(const std::string& host, const std::string& service,
                        const std::string& authorization, const std::string& path,
                        const std::string& query);
  // How long a connection lost mid-body (reset, closed, stalled) is made
  // anew, with waits of 0.5, 1, 2, 4 s ... between tries; 0: never. Taken
  // at once, also while the receive thread runs.
  void SetReconnectLimit(uint32_t limitMs) override {
    reconnectLimitMs_.store(limitMs, std::memory_order_relaxed);
  }
  const std::string& requestText() const { return requestText_; }

  bool ByteStream() const override { return true; }

 private:
  // Nothing to open before the thread: it connects.
  Result Open() override { return kOk; }
  void Receive() override;
  Result Connect();
  // One connection's request, response header and body: how it ended.
  int32_t ReadHttpResponse();
  Result SendRequest(const std::string& request);
  // Whether the response just accepted continues the body as asked; sets
  // where its body begins, and whether it follows a gap.
  bool TakeBodyStart(const HttpResponseHead& head);
  // A receive while the header is incomplete: HttpRefused, HttpIncomplete
  // (the next receive is posted) or HttpAccepted (bytes not yet counted).
  int32_t TakeHeaderBytes(int32_t bytes, HttpResponseHead& head);
  // Takes back the outstanding receive; the body so far reaches the queue,
  // a header begun is dropped.
  void LeaveConnection(bool headerComplete);
  // Waits before a new connection; false when a stop came.
  bool WaitToReconnect(uint32_t waitMs);

  uint8_t* dechunk_ = nullptr;
  ChunkedDecoder decoder_;
  std::string host_;
  std::string service_;
  std::string requestText_;
  std::atomic<uint32_t> reconnectLimitMs_{kDefaultReconnectLimitMs};
  bool answered_ = false;  // this connection's response was accepted
  // Resuming: bytes of the body handed on (from its first byte), whether the
  // server can send it from an offset, its whole length (-1: unknown),
  // whether this connection asked for a range, where its body begins in the
  // whole, and the pool's payload count when its body began.
  int64_t delivered_ = 0;
  bool resumable_ = false;
  int64_t completeLength_ = -1;
  bool rangeAsked_ = false;
  int64_t bodyStart_ = 0;
  int64_t queuedAtBodyStart_ = 0;
};

}  // namespace velmora::net

#endif
