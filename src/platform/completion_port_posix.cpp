// poll over the socket and an eventfd. The posted operation is performed
// when poll finds the socket ready, so a Wait reports what a completion port
// would have queued.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/completion_port.h"
#include "platform/posix_errors.h"
#include "platform/tick.h"

namespace velmora::platform {

struct CompletionPort::Impl {
  int socket = -1;
  int stop = -1;
  bool datagram = false;
  enum class Operation { None, Receive, Send } operation = Operation::None;
  uint8_t* buffer = nullptr;
  int32_t length = 0;
};

CompletionPort::CompletionPort() = default;

CompletionPort::~CompletionPort() { Close(); }

int32_t CompletionPort::Open(Socket& socket, uint32_t, uint32_t) {
  Close();
  Impl* impl = new (std::nothrow) Impl;
  if (impl == nullptr) return -1;
  impl->socket = static_cast<int>(socket.handle());
  impl->stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop < 0) {
    delete impl;
    return -1;
  }
  int type = 0;
  socklen_t size = sizeof type;
  getsockopt(impl->socket, SOL_SOCKET, SO_TYPE, &type, &size);
  impl->datagram = type == SOCK_DGRAM;
  // Operations are tried when poll says ready; they must never block.
  const int flags = fcntl(impl->socket, F_GETFL, 0);
  if (flags >= 0) fcntl(impl->socket, F_SETFL, flags | O_NONBLOCK);
  CriticalSectionLock hold(lock_);
  impl_ = impl;
  return 0;
}

bool CompletionPort::IsOpen() const { return impl_ != nullptr; }

void CompletionPort::Close() {
  Impl* impl = nullptr;
  {
    CriticalSectionLock hold(lock_);
    impl = impl_;
    impl_ = nullptr;
  }
  if (impl == nullptr) return;
  close(impl->stop);
  delete impl;
}

int32_t CompletionPort::PostReceive(uint8_t* buffer, int32_t length) {
  if (impl_ == nullptr) return kWsaeNotSocket;
  impl_->operation = Impl::Operation::Receive;
  impl_->buffer = buffer;
  impl_->length = length;
  return 0;
}

int32_t CompletionPort::PostSend(const uint8_t* bytes, int32_t length) {
  if (impl_ == nullptr) return kWsaeNotSocket;
  impl_->operation = Impl::Operation::Send;
  impl_->buffer = const_cast<uint8_t*>(bytes);
  impl_->length = length;
  return 0;
}

void CompletionPort::PostStop() {
  CriticalSectionLock hold(lock_);
  if (impl_ == nullptr) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(impl_->stop, &one, sizeof one);
}

Completion CompletionPort::Cancel(int32_t& bytes) {
  bytes = 0;
  if (impl_ != nullptr) impl_->operation = Impl::Operation::None;  // nothing runs in the kernel
  return Completion::Stopped;
}

namespace {

enum class Attempt { Done, NotReady, Failed };

// Performs the posted operation without blocking.
Attempt Perform(CompletionPort::Impl& port, int32_t& bytes, int32_t& error) {
  const bool receive = port.operation == CompletionPort::Impl::Operation::Receive;
  ssize_t done = 0;
  if (receive) {
    // MSG_TRUNC makes recv report a datagram's real length, so a datagram
    // longer than the buffer fails as it does on Windows.
    done = recv(port.socket, port.buffer, static_cast<size_t>(port.length),
                port.datagram ? MSG_TRUNC : 0);
  } else {
    done = send(port.socket, port.buffer, static_cast<size_t>(port.length), MSG_NOSIGNAL);
  }
  if (done < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return Attempt::NotReady;
    port.operation = CompletionPort::Impl::Operation::None;
    error = WinsockFromErrno(errno);
    return Attempt::Failed;
  }
  port.operation = CompletionPort::Impl::Operation::None;
  if (receive && port.datagram && done > port.length) {
    error = kWsaeMessageSize;
    return Attempt::Failed;
  }
  bytes = static_cast<int32_t>(done);
  return Attempt::Done;
}

}  // namespace

Completion CompletionPort::Wait(uint32_t timeoutMs, int32_t& bytes, int32_t& error) {
  bytes = 0;
  error = 0;
  if (impl_ == nullptr) {
    error = kWsaeNotSocket;
    return Completion::Failed;
  }
  Impl& port = *impl_;
  // A receive tried before poll: under a steady stream data is nearly always
  // waiting, and one system call per datagram instead of two keeps the
  // socket buffer from filling. A stop posted meanwhile is seen at the next
  // Wait that finds nothing waiting; the callers also check their own stop
  // flag before every Wait.
  if (port.operation == Impl::Operation::Receive) {
    const Attempt attempt = Perform(port, bytes, error);
    if (attempt == Attempt::Done) return Completion::Received;
    if (attempt == Attempt::Failed) return Completion::Failed;
  }
  const uint64_t started = TickCount64();
  for (;;) {
    pollfd entries[2] = {{port.stop, POLLIN, 0}, {port.socket, 0, 0}};
    nfds_t count = 1;
    if (port.operation != Impl::Operation::None) {
      entries[1].events = port.operation == Impl::Operation::Receive ? POLLIN : POLLOUT;
      count = 2;
    }
    int timeout = -1;
    if (timeoutMs != kInfinite) {
      const uint64_t spent = TickCount64() - started;
      timeout = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
    }
    const int ready = poll(entries, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      error = WinsockFromErrno(errno);
      return Completion::Failed;
    }
    if (ready == 0) return Completion::TimedOut;
    if (entries[0].revents != 0) {
      uint64_t value = 0;
      [[maybe_unused]] const ssize_t read_ = read(port.stop, &value, sizeof value);
      return Completion::Stopped;
    }
    if (count < 2 || entries[1].revents == 0) continue;
    const bool receive = port.operation == Impl::Operation::Receive;
    const Attempt attempt = Perform(port, bytes, error);
    if (attempt == Attempt::NotReady) continue;
    if (attempt == Attempt::Failed) return Completion::Failed;
    return receive ? Completion::Received : Completion::Sent;
  }
}

}  // namespace velmora::platform
