// The TCP connection of an HTTP source: connect, send the request, check the
// response header and read the body, decoding chunked transfer coding.
#include <cstdio>
#include <cstring>

#include "net/debug_lines.h"
#include "net/http_request.h"
#include "net/http_response.h"
#include "net/receiver.h"
#include "platform/debug_output.h"
#include "platform/tick.h"

namespace velmora::net {

namespace {
constexpr uint32_t kConnectLimitMs = 10000;
constexpr uint32_t kStepMs = 100;
}  // namespace

Result CReceiver::CreateHttpSocket() {
  // A socket that is already open is kept, so failures below close it; otherwise the next call
  // would take a half-made connection for a usable one.
  if (socket_.Valid()) return kOk;
  platform::DebugLine("Create HTTP Socket called.\n");
  platform::Ipv4Endpoint remote;
  int32_t error = platform::ResolveIpv4(host_.c_str(), service_.c_str(), remote);
  if (error == 0) error = socket_.OpenTcp();
  if (error != 0) {
    DebugError("Invalid socket.\n", error);
    return platform::ResultFromWinsock(error);
  }
  platform::DebugLine("Creating completion port.\n");
  if (completionPort_.Open(socket_) != 0) {
    platform::DebugLine("Completion Port Create Failed\n");
    CloseSocket();
    return kFail;
  }
  // Connecting is watched in steps, so that a stop ends it at once.
  error = socket_.BeginConnect(remote);
  const uint64_t started = platform::TickCount64();
  while (error == platform::kWsaeInProgress || error == platform::kWsaeTimedOut) {
    if (stopRequested_.load(std::memory_order_acquire) ||
        platform::TickCount64() - started >= kConnectLimitMs) {
      // A stop and an expired limit both leave the loop with the timeout error.
      error = platform::kWsaeTimedOut;
      break;
    }
    error = socket_.FinishConnect(kStepMs);
    // A step that runs out only means that the connection is still pending, so it is turned back
    // into "in progress" and the loop goes on.
    if (error == platform::kWsaeTimedOut) error = platform::kWsaeInProgress;
  }
  if (error != 0 || stopRequested_.load(std::memory_order_acquire)) {
    completionPort_.Close();
    CloseSocket();
    DebugError("Invalid socket.\n", error);
    // The interrupted code is used only when the connection succeeded but a stop was requested by
    // then.
    return platform::ResultFromWinsock(error != 0 ? error : platform::kWsaeInterrupted);
  }
  return kOk;
}

Result CReceiver::SendRequest() {
  uint8_t sendBuffer[kSendBufferSize] = {};
  const auto length = static_cast<int32_t>(requestText_.size());
  std::memcpy(sendBuffer, requestText_.data(), requestText_.size());  // shorter than the buffer
  int32_t sent = 0;
  int32_t error = completionPort_.PostSend(sendBuffer, length);
  const uint64_t started = platform::TickCount64();
  while (error == 0) {
    int32_t bytes = 0;
    const platform::Completion completion = completionPort_.Wait(kStepMs, bytes, error);
    if (completion == platform::Completion::Stopped) return kAbort;
    if (completion == platform::Completion::TimedOut) {
      if (stopRequested_.load(std::memory_order_acquire)) return kAbort;
      // The limit counts from the first post and is not renewed by partial sends, but it is
      // checked only when a wait times out.
      if (platform::TickCount64() - started >= kStallLimitMs) {
        platform::DebugLine("Http: Server stalled.\n");
        return kFail;
      }
      continue;
    }
    if (completion == platform::Completion::Failed) {
      DebugError("WorkThread Wait Failed\n", error);
      return kFail;
    }
    sent += bytes;
    if (sent >= length) return kOk;
    // A send may complete in part: if 120 of 300 bytes went out, the next post starts at byte 120
    // with 180 left.
    error = completionPort_.PostSend(sendBuffer + sent, length - sent);
  }
  DebugNumber("WSASend() failed with error %d\n", error);
  return kFail;
}

// Each path calls Finish once and answers kFail, even when the body ended normally, so the result
// does not tell success from failure.
Result CReceiver::HttpReceiveLoop() {
  // Chunk state left from an earlier connection would misread the new body.
  decoder_.Reset();
  if (stopRequested_.load(std::memory_order_acquire) || SendRequest() != kOk) {
    Finish("Finished reading HTTP.\n");
    return kFail;
  }
  int32_t error = completionPort_.PostReceive(receiveAt_, kReceiveLength);
  if (error != 0) {
    std::printf("WSARecv() failed with error %d\n", static_cast<int>(error));
    std::fflush(stdout);
    Finish("Finished reading HTTP.\n");
    return kFail;
  }
  bool headerComplete = false;
  bool chunked = false;
  uint64_t lastData = platform::TickCount64();
  while (!stopRequested_.load(std::memory_order_acquire)) {
    int32_t bytes = 0;
    const platform::Completion completion = completionPort_.Wait(kIdleFlushMs, bytes, error);
    if (completion == platform::Completion::Stopped) break;
    if (completion == platform::Completion::TimedOut) {
      // Idle time runs from the last completed receive, so short waits add up until the stall
      // limit is reached.
      const uint64_t idle = platform::TickCount64() - lastData;
      if (idle >= kStallLimitMs) {
        platform::DebugLine("Http: Server stalled.\n");
        break;
      }
      // Before the header is complete the block holds header text, which must not be passed on as
      // body.
      if (headerComplete && fill_ > 0 && idle >= kIdleFlushMs) {
        bool ended = false;
        if (!IdleFlush(chunked, ended)) break;
      }
      // The posted receive is still pending after a timeout, so the loop waits again without
      // posting another.
      continue;
    }
    if (completion == platform::Completion::Failed) {
      DebugError("WorkThread Wait Failed\n", error);
      break;
    }
    lastData = platform::TickCount64();
    if (bytes == 0) {  // the server closed the connection: the body ends
      platform::DebugLine("Http: Server closed the connection.\n");
      // Bytes gathered so far are handed on only if they belong to the body; an unfinished header
      // is dropped.
      if (headerComplete) Flush(chunked);
      break;
    }
    if (!headerComplete) {
      int32_t headerLength = 0;
      // fill_ does not include the new bytes yet, hence the sum. While the header is incomplete,
      // it is parsed again from the start of the block after each receive.
      const int32_t verdict = ParseHttpResponse(receiveBlocks_[currentSlot_].data, fill_ + bytes,
                                                headerLength, chunked);
      if (verdict == HttpRefused) break;
      if (verdict == HttpAccepted) {
        headerComplete = true;
        // Body bytes can arrive with the header: of 1000 bytes with a 300-byte header, the offset
        // of 300 leaves 700 as payload.
        receiveBlocks_[currentSlot_].offset = headerLength;
      } else if (fill_ + bytes >= kReceiveLength) {
        // The header has to fit into a single block, so one that is still incomplete at
        // kReceiveLength ends the connection.
        platform::DebugLine("Http: Response header too long.\n");
        break;
      }
    }
    if (OnReceived(bytes, chunked) == kAbort) break;
    // This must come before the next post, because a posted receive may write to receiveAt_ at
    // once.
    if (!WaitForFreeBuffer()) break;
    error = completionPort_.PostReceive(receiveAt_, kReceiveLength);
    if (error != 0) {
      DebugNumber("WSARecv() failed with error %d\n", error);
      break;
    }
  }
  Finish("Finished reading HTTP.\n");
  return kFail;
}

}  // namespace velmora::net
