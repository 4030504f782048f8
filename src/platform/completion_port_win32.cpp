// An I/O completion port with one overlapped WSARecv or WSASend outstanding;
// the stop signal is a completion posted with key 0.
#include <winsock2.h>  // before windows.h, which would pull in the old winsock.h

#include <windows.h>

#include <new>

#include "platform/completion_port.h"

namespace velmora::platform {

// State behind one open port. A successful post sets pending, and while it is set the kernel may
// still use overlapped and the caller's buffer, so neither may be reused or freed. receiving
// records the direction of the operation, which a completion packet does not carry.
struct CompletionPort::Impl {
  HANDLE port = nullptr;
  SOCKET socket = INVALID_SOCKET;
  OVERLAPPED overlapped{};
  WSABUF descriptor{};
  bool pending = false;
  bool receiving = false;
  bool stopSeen = false;
};

namespace {
// The stop packet also has a null overlapped pointer, which is how Wait and Cancel tell it from
// finished I/O.
constexpr ULONG_PTR kStopKey = 0;
// Bounds the whole drain in Close, but each single wait in Cancel.
constexpr DWORD kDrainLimitMs = 2000;
}  // namespace

CompletionPort::CompletionPort() = default;

CompletionPort::~CompletionPort() { Close(); }

int32_t CompletionPort::Open(Socket& socket, uint32_t portConcurrency, uint32_t attachConcurrency) {
  Close();
  Impl* impl = new (std::nothrow) Impl;
  if (impl == nullptr) return -1;
  impl->socket = static_cast<SOCKET>(socket.handle());
  impl->port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, portConcurrency);
  if (impl->port == nullptr) {
    delete impl;
    return -1;
  }
  // The socket's own handle is its key; 0 stays free for the stop signal.
  CreateIoCompletionPort(reinterpret_cast<HANDLE>(impl->socket), impl->port,
                         static_cast<ULONG_PTR>(impl->socket), attachConcurrency);
  // Published under the lock, and only once port is filled in, because PostStop may read impl_
  // from another thread.
  CriticalSectionLock hold(lock_);
  impl_ = impl;
  return 0;
}

bool CompletionPort::IsOpen() const { return impl_ != nullptr; }

void CompletionPort::Close() {
  Impl* impl = nullptr;
  {
    // Detaching impl_ under the lock means a concurrent PostStop either posts before the handle is
    // closed or finds null and does nothing.
    CriticalSectionLock hold(lock_);
    impl = impl_;
    impl_ = nullptr;
  }
  if (impl == nullptr) return;
  if (impl->pending) {
    // The kernel owns the overlapped record and the buffer until the
    // cancelled operation has completed; wait for that before freeing.
    CancelIoEx(reinterpret_cast<HANDLE>(impl->socket), &impl->overlapped);
    const DWORD started = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
    // 0x20, or 32 ms.
    while (GetTickCount() - started < kDrainLimitMs) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* done = nullptr;
      // Slices of 100 ms let the loop recheck its limit. Other packets, a stop included, are
      // dropped because the port is going away.
      GetQueuedCompletionStatus(impl->port, &bytes, &key, &done, 100);
      if (done == &impl->overlapped) break;
    }
  }
  CloseHandle(impl->port);
  delete impl;
}

// Starts one receive and returns 0 once it is under way, or a Winsock error with pending
// unchanged. No operation may be outstanding, since the single overlapped record is overwritten,
// and buffer must stay valid until the completion is dequeued.
int32_t CompletionPort::PostReceive(uint8_t* buffer, int32_t length) {
  if (impl_ == nullptr) return WSAENOTSOCK;
  Impl& port = *impl_;
  port.overlapped = OVERLAPPED{};
  port.descriptor.buf = reinterpret_cast<char*>(buffer);
  port.descriptor.len = static_cast<ULONG>(length);
  DWORD flags = 0;
  if (WSARecv(port.socket, &port.descriptor, 1, nullptr, &flags, &port.overlapped, nullptr) != 0) {
    const int error = WSAGetLastError();
    if (error != WSA_IO_PENDING) return error;
  }
  // Set even if WSARecv finished at once: a completion packet is queued in that case too, so the
  // result is still collected through Wait or Cancel.
  port.pending = true;
  port.receiving = true;
  return 0;
}

int32_t CompletionPort::PostSend(const uint8_t* bytes, int32_t length) {
  if (impl_ == nullptr) return WSAENOTSOCK;
  Impl& port = *impl_;
  port.overlapped = OVERLAPPED{};
  // WSABUF has no const form; a send only reads the bytes.
  port.descriptor.buf = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
  port.descriptor.len = static_cast<ULONG>(length);
  if (WSASend(port.socket, &port.descriptor, 1, nullptr, 0, &port.overlapped, nullptr) != 0) {
    const int error = WSAGetLastError();
    if (error != WSA_IO_PENDING) return error;
  }
  port.pending = true;
  port.receiving = false;
  return 0;
}

// Wakes a thread blocked in Wait. The lock is held across the post so that Close cannot close the
// handle in between.
void CompletionPort::PostStop() {
  CriticalSectionLock hold(lock_);
  if (impl_ == nullptr) return;
  PostQueuedCompletionStatus(impl_->port, 0, kStopKey, nullptr);
}

// Cancels the outstanding operation and collects its packet. A receive that finished before the
// cancel took effect is answered as Received with its byte count, so its data is not lost; a
// finished send gives Stopped with bytes 0.
Completion CompletionPort::Cancel(int32_t& bytes) {
  bytes = 0;
  if (impl_ == nullptr || !impl_->pending) return Completion::Stopped;
  Impl& port = *impl_;
  CancelIoEx(reinterpret_cast<HANDLE>(port.socket), &port.overlapped);
  // The kernel owns the buffer until the operation's completion is dequeued.
  for (;;) {
    DWORD transferred = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* done = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port.port, &transferred, &key, &done, kDrainLimitMs);
    if (done == nullptr) {
      if (!ok && GetLastError() == WAIT_TIMEOUT) break;
      if (ok && key == kStopKey) port.stopSeen = true;  // kept for the next Wait
      continue;
    }
    if (done != &port.overlapped) continue;
    port.pending = false;
    if (ok && port.receiving) {
      bytes = static_cast<int32_t>(transferred);
      return Completion::Received;
    }
    break;
  }
  port.pending = false;
  return Completion::Stopped;
}

Completion CompletionPort::Wait(uint32_t timeoutMs, int32_t& bytes, int32_t& error) {
  bytes = 0;
  error = 0;
  if (impl_ == nullptr) {
    error = WSAENOTSOCK;
    return Completion::Failed;
  }
  Impl& port = *impl_;
  // A stop packet that Cancel dequeued is delivered here, once, before any new waiting.
  if (port.stopSeen) {
    port.stopSeen = false;
    return Completion::Stopped;
  }
  const DWORD started = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - started;
    DWORD limit = INFINITE;
    // Each pass waits only for what is left: with a timeout of 500 and 120 ms elapsed, limit is
    // 380. Past the deadline it is 0, which still picks up a packet already queued.
    if (timeoutMs != kInfinite) limit = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
    DWORD transferred = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* done = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port.port, &transferred, &key, &done, limit);
    if (done == nullptr) {
      if (ok && key == kStopKey) return Completion::Stopped;
      // pending stays set on a timeout: the operation is still in flight, for a later Wait to
      // collect or Cancel to end.
      if (!ok && GetLastError() == WAIT_TIMEOUT) return Completion::TimedOut;
      continue;  // a failed wait that dequeued nothing: wait again
    }
    port.pending = false;
    if (!ok) {
      // The port reports only that the operation failed; WSAGetOverlappedResult gives the reason
      // as a Winsock code.
      DWORD moved = 0;
      DWORD flags = 0;
      error =
          WSAGetOverlappedResult(port.socket, done, &moved, FALSE, &flags) ? 0 : WSAGetLastError();
      // Keeps a Failed answer from carrying error 0, and gives a datagram too big for the buffer a
      // single code.
      if (error == 0 || error == ERROR_MORE_DATA) error = WSAEMSGSIZE;
      return Completion::Failed;
    }
    bytes = static_cast<int32_t>(transferred);
    return port.receiving ? Completion::Received : Completion::Sent;
  }
}

}  // namespace velmora::platform
