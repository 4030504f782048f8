// The TCP connection of an HTTP source and its receive loop.
#include "net/http_receiver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "net/debug_lines.h"
#include "net/http_request.h"
#include "net/http_response.h"
#include "platform/debug_output.h"
#include "platform/event.h"
#include "platform/tick.h"

namespace velmora::net {

namespace {
constexpr uint32_t kConnectLimitMs = 10000;
constexpr uint32_t kStepMs = 100;
constexpr uint32_t kFirstReconnectWaitMs = 500;
// A header may fill two receive lengths (servers send long cookies and
// policies) before it is given up.
constexpr int32_t kLongestHeader = 2 * kReceiveLength;

// How one connection ended.
enum Outcome : int32_t {
  kStopped,    // a stop came
  kBodyEnded,  // the body ended where the response said (last chunk, Content-Length)
  kRefused,    // the server answered with nothing to read, or broke the coding
  kLost,       // reset, closed before the body's end, or stalled: worth a new connection
};
}  // namespace

CHttpReceiver::CHttpReceiver()
    : dechunk_(new (std::nothrow) uint8_t[kDechunkBufferSize]), decoder_(dechunk_) {}

CHttpReceiver::~CHttpReceiver() {
  StopReceiving();
  delete[] dechunk_;
}

Result CHttpReceiver::SetHttpRequest(const std::string& host, const std::string& service,
                                     const std::string& authorization, const std::string& path,
                                     const std::string& query) {
  std::string request;
  const Result built = BuildHttpRequest(host, authorization, path, query, request);
  if (built != kOk) return built;
  host_ = host;
  service_ = service;
  requestText_.swap(request);
  return kOk;
}

Result CHttpReceiver::Connect() {
  if (socket_.Valid()) return kOk;
  platform::DebugLine("Create HTTP Socket called.\n");
  platform::Ipv4Endpoint remote;
  int32_t error = platform::ResolveIpv4(host_.c_str(), service_.c_str(), remote);
  if (error != 0) platform::DebugLine("Http: Cannot resolve the host.\n");
  if (error == 0) error = socket_.OpenTcp();
  if (error != 0) {
    DebugError("Invalid socket.\n", error);
    Fail(platform::ResultFromWinsock(error));
    return platform::ResultFromWinsock(error);
  }
  platform::DebugLine("Creating completion port.\n");
  // One receive thread: a port of concurrency 1, the socket attached with 0.
  if (completionPort_.Open(socket_, /*portConcurrency=*/1, /*attachConcurrency=*/0) != 0) {
    platform::DebugLine("Completion Port Create Failed\n");
    CloseSocket();
    Fail(kFail);
    return kFail;
  }
  // Connecting is watched in steps, so that a stop ends it at once.
  error = socket_.BeginConnect(remote);
  const uint64_t started = platform::TickCount64();
  while (error == platform::kWsaeInProgress || error == platform::kWsaeTimedOut) {
    if (stopRequested() || platform::TickCount64() - started >= kConnectLimitMs) {
      error = platform::kWsaeTimedOut;
      break;
    }
    error = socket_.FinishConnect(kStepMs);
    if (error == platform::kWsaeTimedOut) error = platform::kWsaeInProgress;
  }
  if (error != 0 || stopRequested()) {
    completionPort_.Close();
    CloseSocket();
    DebugError("Invalid socket.\n", error);
    const Result why = platform::ResultFromWinsock(error != 0 ? error : platform::kWsaeInterrupted);
    if (!stopRequested()) Fail(why);
    return why;
  }
  return kOk;
}

Result CHttpReceiver::SendRequest(const std::string& request) {
  uint8_t sendBuffer[kSendBufferSize] = {};
  const auto length = static_cast<int32_t>(request.size());
  std::memcpy(sendBuffer, request.data(), request.size());  // shorter than the buffer
  int32_t sent = 0;
  int32_t error = completionPort_.PostSend(sendBuffer, length);
  const uint64_t started = platform::TickCount64();
  while (error == 0) {
    int32_t bytes = 0;
    const platform::Completion completion = completionPort_.Wait(kStepMs, bytes, error);
    if (completion == platform::Completion::Stopped) return kAbort;
    if (completion == platform::Completion::TimedOut) {
      if (stopRequested()) return kAbort;
      if (platform::TickCount64() - started >= kStallLimitMs) {
        platform::DebugLine("Http: Server stalled.\n");
        Fail(kHttpTimeout);
        return kFail;
      }
      continue;
    }
    if (completion == platform::Completion::Failed) {
      DebugError("WorkThread Wait Failed\n", error);
      Fail(platform::ResultFromWinsock(error));
      return kFail;
    }
    sent += bytes;
    if (sent >= length) return kOk;
    error = completionPort_.PostSend(sendBuffer + sent, length - sent);
  }
  DebugNumber("WSASend() failed with error %d\n", error);
  Fail(platform::ResultFromWinsock(error));
  return kFail;
}

int32_t CHttpReceiver::TakeHeaderBytes(int32_t bytes, HttpResponseHead& head) {
  const int32_t total = pool_.fill() + bytes;
  const int32_t verdict = ParseHttpResponse(pool_.current().data, total, head, rangeAsked_);
  if (verdict == HttpRefused) {
    // A server that cannot answer the range (416, or a 206 unread) is
    // asked for the whole body next time rather than until the limit.
    if (rangeAsked_) resumable_ = false;
    const bool statusRefused = head.status != 0 && head.status != 200 && head.status != 206;
    Fail(statusRefused ? HttpStatusResult(head.status) : kHttpInvalidResponse);
    return HttpRefused;
  }
  if (verdict == HttpAccepted) {
    if (!TakeBodyStart(head)) {
      Fail(kHttpInvalidResponse);
      return HttpRefused;
    }
    pool_.SetPayloadOffset(head.headerLength);
    return HttpAccepted;
  }
  if (total >= kLongestHeader) {
    platform::DebugLine("Http: Response header too long.\n");
    Fail(kHttpInvalidResponse);
    return HttpRefused;
  }
  // The header stays at the buffer's start until it is whole, past the
  // receive length if need be (the buffer holds two).
  pool_.Hold(total);
  return HttpIncomplete;
}

bool CHttpReceiver::TakeBodyStart(const HttpResponseHead& head) {
  queuedAtBodyStart_ = pool_.queuedBytes();
  if (head.status == 206) {
    // Only the bytes asked for join what came before without a gap.
    const bool continues =
        head.rangeFirst == delivered_ &&
        (completeLength_ < 0 || head.rangeComplete < 0 || head.rangeComplete == completeLength_);
    if (!continues) {
      platform::DebugLine(
          "Http: Content-Range does not continue the body; asking for all of it.\n");
      resumable_ = false;
      return false;
    }
    char line[80];
    std::snprintf(line, sizeof line, "Http: Body resumed at byte %lld.\n",
                  static_cast<long long>(delivered_));
    platform::DebugLine(line);
    bodyStart_ = delivered_;
    if (head.rangeComplete >= 0) completeLength_ = head.rangeComplete;
    pool_.ClearGap();
    return true;
  }
  if (rangeAsked_) platform::DebugLine("Http: Server sent the body from its start again.\n");
  bodyStart_ = 0;
  completeLength_ = head.contentLength;
  resumable_ = head.contentLength >= 0 || head.acceptRanges;
  return true;
}

void CHttpReceiver::LeaveConnection(bool headerComplete) {
  int32_t bytes = 0;
  const bool taken = completionPort_.Cancel(bytes) == platform::Completion::Received;
  if (headerComplete) {
    if (taken && bytes > 0) pool_.OnReceived(bytes, /*datagram=*/false);
    pool_.Flush();
    return;
  }
  pool_.DropCurrent();
}

int32_t CHttpReceiver::ReadHttpResponse() {
  decoder_.Reset();
  pool_.SetDechunker(nullptr);
  if (!pool_.WaitForFreeBuffer(stopFlag())) return kStopped;
  if (stopRequested()) return kStopped;
  // A body cut before its end is asked for from its first byte not received.
  std::string ranged;
  rangeAsked_ = resumable_ && delivered_ > 0 &&
                (completeLength_ < 0 || delivered_ < completeLength_) &&
                WithRange(requestText_, delivered_, ranged);
  const Result sent = SendRequest(rangeAsked_ ? ranged : requestText_);
  if (sent == kAbort) return kStopped;
  if (sent != kOk) return kLost;
  int32_t error = completionPort_.PostReceive(pool_.receiveAt(), kReceiveLength);
  if (error != 0) {
    std::printf("WSARecv() failed with error %d\n", static_cast<int>(error));
    std::fflush(stdout);
    Fail(platform::ResultFromWinsock(error));
    return kLost;
  }
  HttpResponseHead head;
  bool headerComplete = false;
  int64_t bodyBytes = 0;
  const auto bodyWhole = [&]() {
    return head.contentLength >= 0 && bodyBytes >= head.contentLength;
  };
  const auto ended = [&]() {
    // The end of a chunked body, or a size line that cannot be read.
    if (pool_.dechunkVerdict() != DechunkMalformed) return kBodyEnded;
    Fail(kHttpInvalidResponse);
    return kRefused;
  };
  const auto leave = [&](int32_t outcome) {
    LeaveConnection(headerComplete);
    return outcome;
  };
  uint64_t lastData = platform::TickCount64();
  while (!stopRequested()) {
    int32_t bytes = 0;
    const platform::Completion completion = completionPort_.Wait(kIdleFlushMs, bytes, error);
    if (completion == platform::Completion::Stopped) return leave(kStopped);
    if (completion == platform::Completion::TimedOut) {
      const uint64_t idle = platform::TickCount64() - lastData;
      if (idle >= kStallLimitMs) {
        platform::DebugLine("Http: Server stalled.\n");
        Fail(kHttpTimeout);
        return leave(kLost);
      }
      if (headerComplete && pool_.fill() > 0 && idle >= kIdleFlushMs) {
        bool bodyEnded = false;
        const bool carryOn = IdleFlush(kReceiveLength, bodyEnded);
        bodyBytes += idleTaken();
        if (!carryOn) {
          if (bodyEnded) return ended();
          if (stopRequested()) return kStopped;
          platform::DebugLine("Http: Server closed the connection.\n");
          if (bodyWhole()) return kBodyEnded;
          Fail(kHttpConnectionClosed);
          return leave(kLost);
        }
        lastData = platform::TickCount64();
      }
      continue;
    }
    if (completion == platform::Completion::Failed) {
      DebugError("WorkThread Wait Failed\n", error);
      Fail(platform::ResultFromWinsock(error));
      return leave(kLost);
    }
    lastData = platform::TickCount64();
    if (bytes == 0) {  // the server closed the connection
      platform::DebugLine("Http: Server closed the connection.\n");
      if (headerComplete && pool_.Flush() == kAbort) return ended();
      if (headerComplete && bodyWhole()) return kBodyEnded;
      Fail(kHttpConnectionClosed);
      return leave(kLost);
    }
    int32_t length = kReceiveLength;
    if (!headerComplete) {
      const int32_t before = pool_.fill();
      const int32_t verdict = TakeHeaderBytes(bytes, head);
      if (verdict == HttpRefused) return leave(kRefused);
      if (verdict == HttpIncomplete) {
        length = std::min(kReceiveLength, kLongestHeader - pool_.fill());
        error = completionPort_.PostReceive(pool_.receiveAt(), length);
        if (error != 0) {
          DebugNumber("WSARecv() failed with error %d\n", error);
          Fail(platform::ResultFromWinsock(error));
          return leave(kLost);
        }
        continue;
      }
      headerComplete = true;
      pool_.SetDechunker(head.chunked ? &decoder_ : nullptr);
      answered_ = true;
      Fail(kOk);  // a new connection mends what the last one lost
      bodyBytes = before + bytes - head.headerLength;
    } else {
      bodyBytes += bytes;
    }
    if (pool_.OnReceived(bytes, /*datagram=*/false) == kAbort) return ended();
    if (bodyWhole()) {
      pool_.Flush();
      return kBodyEnded;
    }
    if (!pool_.WaitForFreeBuffer(stopFlag())) return leave(kStopped);
    lastData = platform::TickCount64();
    error = completionPort_.PostReceive(pool_.receiveAt(), length);
    if (error != 0) {
      DebugNumber("WSARecv() failed with error %d\n", error);
      Fail(platform::ResultFromWinsock(error));
      return leave(kLost);
    }
  }
  return leave(kStopped);
}

bool CHttpReceiver::WaitToReconnect(uint32_t waitMs) {
  const uint64_t started = platform::TickCount64();
  platform::Event nap(/*manualReset=*/false, /*initiallySignalled=*/false);
  while (platform::TickCount64() - started < waitMs) {
    if (stopRequested()) return false;
    nap.Wait(std::min<uint32_t>(kStepMs, waitMs));
  }
  return !stopRequested();
}

void CHttpReceiver::Receive() {
  if (Connect() != kOk) {
    Finish(nullptr);  // Connect has said why
    return;
  }
  uint64_t lostAt = 0;  // when the body was cut; 0 while it is read
  uint32_t waitMs = kFirstReconnectWaitMs;
  int32_t attempt = 0;
  for (;;) {
    answered_ = false;
    const int32_t outcome = ReadHttpResponse();
    completionPort_.Close();
    CloseSocket();
    // The body this connection handed on (all of it reached the pool).
    if (answered_) delivered_ = bodyStart_ + (pool_.queuedBytes() - queuedAtBodyStart_);
    if (outcome == kStopped || outcome == kBodyEnded) break;
    // A first answer that refuses is final; a refusal while reconnecting
    // (a restarting server's 503) is one more failed try.
    if (outcome == kRefused && lostAt == 0 && attempt == 0) break;
    if (answered_) {
      lostAt = 0;
      waitMs = kFirstReconnectWaitMs;
      attempt = 0;
    }
    if (lostAt == 0) lostAt = platform::TickCount64();
    bool connected = false;
    while (!connected) {
      const uint64_t since = platform::TickCount64() - lostAt;
      const uint32_t limit = reconnectLimitMs_.load(std::memory_order_relaxed);
      if (since >= limit) break;
      const auto wait = static_cast<uint32_t>(std::min<uint64_t>(waitMs, limit - since));
      char line[96];
      std::snprintf(line, sizeof line, "Http: Connection lost; try %d to reconnect in %u ms.\n",
                    static_cast<int>(++attempt), static_cast<unsigned>(wait));
      platform::DebugLine(line);
      if (!WaitToReconnect(wait)) break;
      waitMs = waitMs >= 0x40000000u ? waitMs : waitMs * 2;
      pool_.MarkGap();  // the next connection's bytes do not continue these
      connected = Connect() == kOk;
    }
    if (!connected) {
      if (!stopRequested()) {
        platform::DebugLine("Http: Gave up reconnecting.\n");
      }
      break;
    }
  }
  Finish("Finished reading HTTP.\n");
}

}  // namespace velmora::net
