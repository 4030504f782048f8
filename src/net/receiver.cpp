// CReceiver: network start-up, the receive thread's life cycle and the idle
// flush both receive loops share.
#include "net/receiver.h"

#include "net/debug_lines.h"
#include "platform/debug_output.h"

namespace velmora::net {

CReceiver::CReceiver() { platform::DebugLine("Receiver constructor called.\n"); }

CReceiver::~CReceiver() {
  // The peers stop the thread in their own destructors, before their parts
  // go; this is for a receiver whose thread never ran.
  StopReceiving();
  CloseSocket();
  completionPort_.Close();
  if (networkStarted_) platform::NetworkCleanup();
}

Result CReceiver::SocketInit() {
  if (!Valid()) return kFail;
  if (!socket_.Valid() && !networkStarted_) {
    platform::DebugLine("Socket Init called\n");
    const int32_t started = platform::NetworkStartup();
    platform::DebugLine("WsaStartup initialized.\n");
    if (started != 0) return kFail;
    networkStarted_ = true;
  }
  return Open();
}

void CReceiver::ThreadBody(void* self) { static_cast<CReceiver*>(self)->Receive(); }

bool CReceiver::StartReceiving() {
  platform::CriticalSectionLock hold(stopLock_);
  if (receiveThread_.Running()) return true;
  stopRequested_.store(false, std::memory_order_release);
  finished_.store(false, std::memory_order_release);
  platform::DebugLine("Receiving..");
  if (!receiveThread_.Start(&ThreadBody, this, platform::ThreadPriority::TimeCritical)) {
    return false;
  }
  platform::DebugLine("Thread started.\n");
  return true;
}

void CReceiver::StopReceiving() {
  platform::CriticalSectionLock hold(stopLock_);
  stopRequested_.store(true, std::memory_order_release);
  completionPort_.PostStop();
  if (receiveThread_.Running() && !receiveThread_.Wait(8000)) {
    platform::DebugLine("Receive thread did not stop.\n");
  }
  // The loop is gone: the accounting starts afresh for a later start.
  if (!receiveThread_.Running()) pool_.Restart();
}

void CReceiver::CloseSocket() {
  platform::CriticalSectionLock hold(socketLock_);
  socket_.Close();
}

void CReceiver::Finish(const char* line) {
  completionPort_.Close();
  CloseSocket();
  if (line != nullptr) platform::DebugLine(line);
  finished_.store(true, std::memory_order_release);
}

bool CReceiver::IdleFlush(int32_t length, bool& ended) {
  ended = false;
  const bool stream = ByteStream();
  int32_t bytes = 0;
  const platform::Completion taken = completionPort_.Cancel(bytes);
  idleTaken_ = taken == platform::Completion::Received ? bytes : 0;
  if (taken == platform::Completion::Received) {
    if (bytes == 0 && stream) return false;  // the server closed meanwhile
    if (pool_.OnReceived(bytes, /*datagram=*/!stream) == kAbort) {
      ended = true;
      return false;
    }
  }
  if (pool_.Flush() == kAbort) {
    ended = true;
    return false;
  }
  if (stream && !pool_.WaitForFreeBuffer(stopFlag())) return false;
  const int32_t error = completionPort_.PostReceive(pool_.receiveAt(), length);
  if (error != 0) {
    DebugNumber("WSARecv() failed with error %d\n", error);
    return false;
  }
  return true;
}

}  // namespace velmora::net
