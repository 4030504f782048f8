/*
 * Implements the Socket class and the free network functions on BSD sockets, with a file
 * descriptor in handle_. Failures pass through WinsockFromErrno, so callers see Winsock numbers
 * instead of errno values. Waits for readiness go through poll in WaitReady, which the connecting,
 * accepting, sending and receiving methods share. Addresses and ports stay in network byte order
 * all the way from Ipv4Endpoint to sockaddr_in and back. A socket has to be opened before options
 * are set, and address reuse has to be set before Bind to affect it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_errors.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace velmora::platform {

namespace {

// The handle is stored as intptr_t so that the class has the same layout for a Winsock SOCKET; a
// descriptor always fits in an int.
int Fd(intptr_t handle) { return static_cast<int>(handle); }

// No byte swapping here: both fields of the endpoint are already in network byte order.
sockaddr_in ToAddress(const Ipv4Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.address;
  return address;
}

// Has to be called straight after the failing call, before anything else can overwrite errno.
int32_t LastError() { return WinsockFromErrno(errno); }

// Waits until fd is ready for events; 0, kWsaeTimedOut or an error.
int32_t WaitReady(int fd, short events, uint32_t timeoutMs) {
  pollfd entry{fd, events, 0};
  // The largest 32-bit value stands for no limit, which poll expects as a negative timeout.
  const int timeout = timeoutMs == 0xFFFFFFFFu ? -1 : static_cast<int>(timeoutMs);
  for (;;) {
    const int ready = poll(&entry, 1, timeout);
    // poll also reports errors and hang-ups that were not asked for, so 0 means that the next call
    // will not block, not that it will succeed.
    if (ready > 0) return 0;
    if (ready == 0) return kWsaeTimedOut;
    if (errno != EINTR) return LastError();
  }
}

}  // namespace

int32_t NetworkStartup() { return 0; }
void NetworkCleanup() {}

uint32_t BindAddressForGroup(uint32_t group, uint32_t interfaceAddress) {
  // Binding to the group address also keeps out datagrams sent to other groups on the same port.
  return group != 0 ? group : interfaceAddress;
}

uint16_t HostToNetwork16(uint16_t value) { return htons(value); }
uint32_t HostToNetwork32(uint32_t value) { return htonl(value); }
uint16_t NetworkToHost16(uint16_t value) { return ntohs(value); }
uint32_t NetworkToHost32(uint32_t value) { return ntohl(value); }

int32_t InterfaceIndexByName(const char* name) {
  if (name == nullptr || name[0] == '\0') return -1;
  const unsigned index = if_nametoindex(name);
  // if_nametoindex answers 0 for an unknown name, so 0 is never a real index; one beyond int32_t
  // would turn negative and is refused too.
  return index == 0 || index > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(index);
}

int32_t ResolveIpv4(const char* host, const char* service, Ipv4Endpoint& endpoint) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  const int status = getaddrinfo(host, service, &hints, &list);
  // errno is meaningful only for EAI_SYSTEM; the mapping ignores it for the other statuses.
  if (status != 0) return WinsockFromAddrinfo(status, errno);
  // Stays the answer when the list holds no usable IPv4 entry; endpoint is then left untouched.
  int32_t result = kWsaHostNotFound;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    // The length is checked before the cast below reads the entry as a sockaddr_in.
    if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    endpoint.address = address->sin_addr.s_addr;
    endpoint.port = address->sin_port;
    result = 0;
    break;
  }
  // The list belongs to this function; the address and port were copied out, so nothing points
  // into it any more.
  freeaddrinfo(list);
  return result;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the socket and then lose its handle.
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

int32_t Socket::OpenUdp() {
  Close();
  // SOCK_CLOEXEC keeps the descriptor from leaking into programs this process starts with exec.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return LastError();
  handle_ = fd;
  return 0;
}

int32_t Socket::OpenTcp() {
  Close();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return LastError();
  handle_ = fd;
  return 0;
}

void Socket::Close() {
  if (handle_ == kNoHandle) return;
  close(Fd(handle_));
  handle_ = kNoHandle;
}

int32_t Socket::SetReceiveBuffer(int32_t bytes, int32_t& granted) {
  // A failure on any path below leaves the caller with 0 rather than an old value.
  granted = 0;
  int value = bytes;
  // SO_RCVBUFFORCE passes net.core.rmem_max when the process may
  // (CAP_NET_ADMIN); otherwise the capped plain option is the best there is.
  if (setsockopt(Fd(handle_), SOL_SOCKET, SO_RCVBUFFORCE, &value, sizeof value) != 0 &&
      setsockopt(Fd(handle_), SOL_SOCKET, SO_RCVBUF, &value, sizeof value) != 0) {
    return LastError();
  }
  int reported = 0;
  socklen_t size = sizeof reported;
  if (getsockopt(Fd(handle_), SOL_SOCKET, SO_RCVBUF, &reported, &size) != 0) return LastError();
  // Asking for 1048576 bytes that are fully granted makes the kernel report 2097152, and half of
  // that is the 1048576 asked for.
  granted = reported / 2;  // Linux doubles the value for its bookkeeping
  return 0;
}

int32_t Socket::SetSendBuffer(int32_t bytes) {
  int value = bytes;
  if (setsockopt(Fd(handle_), SOL_SOCKET, SO_SNDBUF, &value, sizeof value) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::SetNonBlocking(bool on) {
  // The current flags are read first so that only O_NONBLOCK changes and the others survive.
  const int flags = fcntl(Fd(handle_), F_GETFL, 0);
  if (flags < 0) return LastError();
  if (fcntl(Fd(handle_), F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::SetReuseAddress() {
  const int on = 1;
  if (setsockopt(Fd(handle_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return LastError();
  return 0;
}

// Picks the interface by index, as InterfaceIndexByName gives it, where AddMembership picks it by
// address.
int32_t Socket::JoinGroup(int32_t interfaceIndex, uint32_t group, uint16_t port) {
  group_req request{};
  request.gr_interface = static_cast<uint32_t>(interfaceIndex);
  Ipv4Endpoint endpoint{group, port};
  sockaddr_in address = ToAddress(endpoint);
  // gr_group is a sockaddr_storage, large enough for any address family, so the IPv4 address fills
  // only its beginning.
  std::memcpy(&request.gr_group, &address, sizeof address);
  if (setsockopt(Fd(handle_), IPPROTO_IP, MCAST_JOIN_GROUP, &request, sizeof request) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::SetMulticastInterface(uint32_t interfaceAddress) {
  in_addr address{};
  address.s_addr = interfaceAddress;
  if (setsockopt(Fd(handle_), IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0) {
    return LastError();
  }
  return 0;
}

// The kernel ties the membership to this socket and drops it when the socket is closed.
int32_t Socket::AddMembership(uint32_t group, uint32_t interfaceAddress) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = group;
  request.imr_interface.s_addr = interfaceAddress;
  if (setsockopt(Fd(handle_), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::SetMulticastLoop(bool on) {
  // Passed as a single byte, whereas the Winsock backend passes a DWORD for the same option.
  const unsigned char value = on ? 1 : 0;
  if (setsockopt(Fd(handle_), IPPROTO_IP, IP_MULTICAST_LOOP, &value, sizeof value) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::Bind(const Ipv4Endpoint& local) {
  const sockaddr_in address = ToAddress(local);
  if (bind(Fd(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::LocalEndpoint(Ipv4Endpoint& local) const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return LastError();
  }
  // Stored unswapped, so the result can go straight into Connect or SendTo as the remote endpoint.
  local.address = address.sin_addr.s_addr;
  local.port = address.sin_port;
  return 0;
}

// A blocking connect has no time limit of its own, so the socket is made non-blocking, the attempt
// is started and WaitReady does the waiting. After kWsaeTimedOut the attempt is still under way in
// the kernel; closing the socket ends it.
int32_t Socket::Connect(const Ipv4Endpoint& remote, uint32_t timeoutMs) {
  const int fd = Fd(handle_);
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return LastError();
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const sockaddr_in address = ToAddress(remote);
  int32_t result = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      result = LastError();
    } else if ((result = WaitReady(fd, POLLOUT, timeoutMs)) == 0) {
      int pending = 0;
      socklen_t size = sizeof pending;
      // A refused connection makes the socket writable as well, so only SO_ERROR tells success
      // from failure. It holds a plain errno value, hence the mapping below.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
      result = pending == 0 ? 0 : WinsockFromErrno(pending);
    }
  }
  // Reached after success, failure and timeout alike, so the socket returns to the mode the caller
  // had set.
  fcntl(fd, F_SETFL, flags);
  return result;
}

int32_t Socket::BeginConnect(const Ipv4Endpoint& remote) {
  const int fd = Fd(handle_);
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return LastError();
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const sockaddr_in address = ToAddress(remote);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  // EINPROGRESS is the normal answer here: the handshake goes on, and FinishConnect waits for its
  // outcome.
  return errno == EINPROGRESS ? kWsaeInProgress : LastError();
}

int32_t Socket::FinishConnect(uint32_t timeoutMs) {
  const int fd = Fd(handle_);
  const int32_t ready = WaitReady(fd, POLLOUT, timeoutMs);
  // A timeout returns before SO_ERROR is read, so the caller can check for a stop and call again.
  if (ready != 0) return ready;
  int pending = 0;
  socklen_t size = sizeof pending;
  // Reading SO_ERROR also clears it, so a failed attempt reports its cause once; the caller should
  // not ask again after an error.
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
  return pending == 0 ? 0 : WinsockFromErrno(pending);
}

int32_t Socket::Listen(int32_t backlog) {
  if (listen(Fd(handle_), backlog) != 0) return LastError();
  return 0;
}

int32_t Socket::Accept(Socket& connection, uint32_t timeoutMs) {
  const int32_t ready = WaitReady(Fd(handle_), POLLIN, timeoutMs);
  if (ready != 0) return ready;
  const int fd = accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return LastError();
  // The socket held by connection is closed only now, so a timeout or failed accept leaves it as
  // it was.
  connection.Close();
  connection.handle_ = fd;
  return 0;
}

int32_t Socket::SendAll(const void* bytes, int32_t length) {
  const auto* cursor = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, answered as
    // kWsaeConnectionReset, instead of a SIGPIPE that would end the process.
    const ssize_t sent = send(Fd(handle_), cursor, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Happens only on a non-blocking socket, such as BeginConnect leaves; the wait for buffer
        // space has no limit.
        const int32_t ready = WaitReady(Fd(handle_), POLLOUT, 0xFFFFFFFFu);
        if (ready != 0) return ready;
        continue;
      }
      return LastError();
    }
    // send may take only part: with 1000 bytes left and 600 sent, the next round starts 600
    // further on with 400 to go.
    cursor += sent;
    length -= static_cast<int32_t>(sent);
  }
  return 0;
}

int32_t Socket::SendAllWithin(const void* bytes, int32_t length, uint32_t timeoutMs) {
  if (const int32_t result = SetNonBlocking(true); result != 0) return result;
  // One deadline covers the whole transfer, so a peer that reads slowly cannot stretch it by
  // taking a little at a time.
  const uint64_t deadline = TickCount64() + timeoutMs;
  const auto* cursor = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    const ssize_t sent = send(Fd(handle_), cursor, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return LastError();
      // The clock is read only when the send buffer is full, so even a limit of 0 sends what fits
      // at once. With a deadline of 10500 and a tick of 10200, 300 ms remain for the wait.
      const uint64_t now = TickCount64();
      if (now >= deadline) return kWsaeTimedOut;
      const int32_t ready = WaitReady(Fd(handle_), POLLOUT, static_cast<uint32_t>(deadline - now));
      if (ready != 0) return ready;
      continue;
    }
    cursor += sent;
    length -= static_cast<int32_t>(sent);
  }
  return 0;
}

int32_t Socket::SendTo(const void* bytes, int32_t length, const Ipv4Endpoint& remote) {
  const sockaddr_in address = ToAddress(remote);
  // A datagram is sent whole or not at all, so a retry repeats the entire call and there is no
  // remainder to track.
  for (;;) {
    if (sendto(Fd(handle_), bytes, static_cast<size_t>(length), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&address), sizeof address) >= 0) {
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
      const int32_t ready = WaitReady(Fd(handle_), POLLOUT, 0xFFFFFFFFu);
      if (ready != 0) return ready;
      continue;
    }
    return LastError();
  }
}

int32_t Socket::Receive(void* bytes, int32_t length, uint32_t timeoutMs, int32_t& error) {
  error = WaitReady(Fd(handle_), POLLIN, timeoutMs);
  if (error != 0) return -1;
  // On a UDP socket an empty datagram also gives 0, so 0 means a closed peer only on TCP.
  const ssize_t received = recv(Fd(handle_), bytes, static_cast<size_t>(length), 0);
  if (received < 0) {
    error = LastError();
    return -1;
  }
  return static_cast<int32_t>(received);
}

int32_t Socket::Reset() {
  if (handle_ == kNoHandle) return kWsaeNotSocket;
  linger abort{};
  abort.l_onoff = 1;
  abort.l_linger = 0;
  const int32_t result =
      setsockopt(Fd(handle_), SOL_SOCKET, SO_LINGER, &abort, sizeof abort) != 0 ? LastError() : 0;
  // Comes after the error has been taken, since close may change errno, and runs even when the
  // option could not be set.
  Close();
  return result;
}

int32_t Socket::ShutdownSend() {
  // Only sending ends: the descriptor stays open and Receive still works until the peer closes
  // too.
  if (shutdown(Fd(handle_), SHUT_WR) != 0) return LastError();
  return 0;
}

}  // namespace velmora::platform
