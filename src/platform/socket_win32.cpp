/*
 * Implements the Socket class and the free network functions on Winsock, with the SOCKET value
 * kept in handle_. Errors are already Winsock numbers, so LastError passes them on without a
 * mapping. WaitReady wraps select and is the shared wait behind connecting, accepting, receiving
 * and timed sending; it also fetches the cause of a failed connection. NetworkStartup has to
 * succeed before sockets are opened or names resolved, and NetworkCleanup balances it afterwards.
 * Addresses and ports remain in network byte order throughout.
 */
#include <winsock2.h>  // before windows.h, which would pull in the old winsock.h

#include <ws2tcpip.h>

#include <atomic>
#include <cstring>

#include "platform/socket.h"
#include "platform/tick.h"

namespace velmora::platform {

namespace {

// Reverses the cast made when a socket is opened; a SOCKET is pointer-sized, so intptr_t holds it
// without loss.
SOCKET Raw(intptr_t handle) { return static_cast<SOCKET>(handle); }

sockaddr_in ToAddress(const Ipv4Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = endpoint.port;
  address.sin_addr.s_addr = endpoint.address;
  return address;
}

// Winsock keeps one last error per thread, so this must run on the thread of the failed call and
// before its next Winsock call.
int32_t LastError() { return WSAGetLastError(); }

// Waits until the socket is ready (write: connected or failed); 0,
// kWsaeTimedOut or an error.
int32_t WaitReady(SOCKET socket, bool write, uint32_t timeoutMs) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  // Winsock reports a failed connect in the exception set, not the write set; without this entry a
  // refused connection would look like a timeout.
  FD_SET(socket, &failed);
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 µs.
  timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
  // Winsock ignores the first argument. The largest timeout value passes a null pointer, which
  // waits without limit.
  const int count = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed,
                           timeoutMs == 0xFFFFFFFFu ? nullptr : &limit);
  if (count == 0) return kWsaeTimedOut;
  if (count == SOCKET_ERROR) return LastError();
  // Tested before success is answered, because select counts a failed socket among the ready ones.
  if (FD_ISSET(socket, &failed)) {
    int pending = 0;
    int size = sizeof pending;
    getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size);
    // The exception set already says that it failed, so a cleared SO_ERROR must not turn into the
    // 0 that means ready.
    return pending != 0 ? pending : kWsaeConnectionRefused;
  }
  return 0;
}

}  // namespace

int32_t NetworkStartup() {
  WSADATA data;
  // WSAStartup returns its error directly; WSAGetLastError cannot be relied on before Winsock has
  // been started.
  return WSAStartup(MAKEWORD(2, 2), &data);
}

void NetworkCleanup() { WSACleanup(); }

uint32_t BindAddressForGroup(uint32_t group, uint32_t interfaceAddress) {
  (void)group;
  // Windows delivers multicast datagrams to a socket bound to the interface address once it has
  // joined the group, so the group plays no part.
  return interfaceAddress;
}

uint16_t HostToNetwork16(uint16_t value) { return htons(value); }
uint32_t HostToNetwork32(uint32_t value) { return htonl(value); }
uint16_t NetworkToHost16(uint16_t value) { return ntohs(value); }
uint32_t NetworkToHost32(uint32_t value) { return ntohl(value); }

int32_t InterfaceIndexByName(const char* name) {
  if (name == nullptr || name[0] == '\0') return -1;
  // Looked up at run time: the library imports system DLLs of the oldest
  // Windows only, and iphlpapi.dll is not one of them.
  HMODULE helper = LoadLibraryA("iphlpapi.dll");
  // A library or function that is not there is answered like an unknown name, so the caller has
  // one failure to handle.
  if (helper == nullptr) return -1;
  using NameToIndex = ULONG(WINAPI*)(const char*);
  const auto lookup = reinterpret_cast<NameToIndex>(
      reinterpret_cast<void*>(GetProcAddress(helper, "if_nametoindex")));
  // The lookup has to finish before FreeLibrary, since its code lives in that DLL. 0 is the
  // function's own answer for an unknown name.
  const ULONG index = lookup != nullptr ? lookup(name) : 0;
  FreeLibrary(helper);
  return index == 0 || index > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(index);
}

int32_t ResolveIpv4(const char* host, const char* service, Ipv4Endpoint& endpoint) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  // getaddrinfo leaves its error as the thread's last error, already a Winsock number such as
  // kWsaHostNotFound.
  if (getaddrinfo(host, service, &hints, &list) != 0) return LastError();
  int32_t result = kWsaHostNotFound;
  // Takes the first entry that is really an IPv4 address; if there is none, endpoint keeps its old
  // contents and the host counts as not found.
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    endpoint.address = address->sin_addr.s_addr;
    endpoint.port = address->sin_port;
    result = 0;
    break;
  }
  // Frees the whole list, which is possible because the endpoint holds copies.
  freeaddrinfo(list);
  return result;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Guards against a self-move, which would otherwise close the very socket being kept.
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

int32_t Socket::OpenUdp() {
  Close();
  const SOCKET raw = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  // INVALID_SOCKET has all bits set and so would become kNoHandle when cast; handle_ keeps that
  // value from Close on this path.
  if (raw == INVALID_SOCKET) return LastError();
  handle_ = static_cast<intptr_t>(raw);
  return 0;
}

int32_t Socket::OpenTcp() {
  Close();
  const SOCKET raw = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (raw == INVALID_SOCKET) return LastError();
  handle_ = static_cast<intptr_t>(raw);
  return 0;
}

void Socket::Close() {
  if (handle_ == kNoHandle) return;
  closesocket(Raw(handle_));
  // Clearing the handle makes a second Close, such as the destructor's, do nothing.
  handle_ = kNoHandle;
}

int32_t Socket::SetReceiveBuffer(int32_t bytes, int32_t& granted) {
  granted = 0;
  int value = bytes;
  if (setsockopt(Raw(handle_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&value),
                 sizeof value) != 0) {
    return LastError();
  }
  int reported = 0;
  int size = sizeof reported;
  if (getsockopt(Raw(handle_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&reported), &size) !=
      0) {
    return LastError();
  }
  // Taken as reported: Windows does not double the value, so there is no halving as on Linux.
  granted = reported;
  return 0;
}

int32_t Socket::SetSendBuffer(int32_t bytes) {
  int value = bytes;
  if (setsockopt(Raw(handle_), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&value),
                 sizeof value) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::SetNonBlocking(bool on) {
  // FIONBIO takes a u_long by pointer: nonzero for non-blocking, 0 for blocking.
  u_long value = on ? 1 : 0;
  if (ioctlsocket(Raw(handle_), FIONBIO, &value) != 0) return LastError();
  return 0;
}

// Affects only a later Bind, so it belongs between opening and binding.
int32_t Socket::SetReuseAddress() {
  const char on = 1;
  if (setsockopt(Raw(handle_), SOL_SOCKET, SO_REUSEADDR, &on, 1) != 0) return LastError();
  return 0;
}

int32_t Socket::JoinGroup(int32_t interfaceIndex, uint32_t group, uint16_t port) {
  GROUP_REQ request{};
  request.gr_interface = static_cast<ULONG>(interfaceIndex);
  const sockaddr_in address = ToAddress(Ipv4Endpoint{group, port});
  // The group field has room for any address family; the IPv4 address fills just its beginning.
  std::memcpy(&request.gr_group, &address, sizeof address);
  if (setsockopt(Raw(handle_), IPPROTO_IP, MCAST_JOIN_GROUP,
                 reinterpret_cast<const char*>(&request), sizeof request) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::SetMulticastInterface(uint32_t interfaceAddress) {
  // The option takes the four address bytes in network order, which is how interfaceAddress
  // already stands.
  if (setsockopt(Raw(handle_), IPPROTO_IP, IP_MULTICAST_IF,
                 reinterpret_cast<const char*>(&interfaceAddress), sizeof interfaceAddress) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::AddMembership(uint32_t group, uint32_t interfaceAddress) {
  ip_mreq request{};
  request.imr_multiaddr.s_addr = group;
  request.imr_interface.s_addr = interfaceAddress;
  if (setsockopt(Raw(handle_), IPPROTO_IP, IP_ADD_MEMBERSHIP,
                 reinterpret_cast<const char*>(&request), sizeof request) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::SetMulticastLoop(bool on) {
  // Winsock takes this option as a DWORD, not as the single byte the POSIX backend passes.
  const DWORD value = on ? 1 : 0;
  if (setsockopt(Raw(handle_), IPPROTO_IP, IP_MULTICAST_LOOP, reinterpret_cast<const char*>(&value),
                 sizeof value) != 0) {
    return LastError();
  }
  return 0;
}

int32_t Socket::Bind(const Ipv4Endpoint& local) {
  const sockaddr_in address = ToAddress(local);
  if (bind(Raw(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return LastError();
  }
  return 0;
}

// Winsock can answer this only for a socket that is bound or connected; otherwise it fails with
// kWsaeInvalidArgument.
int32_t Socket::LocalEndpoint(Ipv4Endpoint& local) const {
  sockaddr_in address{};
  int size = sizeof address;
  if (getsockname(Raw(handle_), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return LastError();
  }
  local.address = address.sin_addr.s_addr;
  local.port = address.sin_port;
  return 0;
}

// Makes the socket non-blocking so that the attempt returns at once, then lets WaitReady apply the
// limit. A timeout does not cancel the attempt; closing the socket does.
int32_t Socket::Connect(const Ipv4Endpoint& remote, uint32_t timeoutMs) {
  const SOCKET raw = Raw(handle_);
  u_long on = 1;
  ioctlsocket(raw, FIONBIO, &on);
  const sockaddr_in address = ToAddress(remote);
  int32_t result = 0;
  if (connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    result = LastError();
    // Winsock says WSAEWOULDBLOCK where POSIX says EINPROGRESS. The wait then answers 0 once
    // connected, or the cause taken from SO_ERROR.
    if (result == WSAEWOULDBLOCK) result = WaitReady(raw, true, timeoutMs);
  }
  // Winsock has no query for the current mode, so the socket is left blocking whatever it was
  // before.
  u_long off = 0;
  ioctlsocket(raw, FIONBIO, &off);
  return result;
}

int32_t Socket::BeginConnect(const Ipv4Endpoint& remote) {
  const SOCKET raw = Raw(handle_);
  u_long on = 1;
  ioctlsocket(raw, FIONBIO, &on);
  const sockaddr_in address = ToAddress(remote);
  if (connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  const int32_t error = LastError();
  // Renamed so that callers on both platforms test for the same code before going on to
  // FinishConnect.
  return error == WSAEWOULDBLOCK ? kWsaeInProgress : error;
}

int32_t Socket::FinishConnect(uint32_t timeoutMs) {
  // A kWsaeTimedOut leaves the attempt running, so the caller can repeat this in short steps and
  // look for a stop in between.
  return WaitReady(Raw(handle_), true, timeoutMs);
}

int32_t Socket::Listen(int32_t backlog) {
  if (listen(Raw(handle_), backlog) != 0) return LastError();
  return 0;
}

int32_t Socket::Accept(Socket& connection, uint32_t timeoutMs) {
  // A listening socket becomes readable when a connection is waiting, so the accept below normally
  // returns at once.
  const int32_t ready = WaitReady(Raw(handle_), false, timeoutMs);
  if (ready != 0) return ready;
  const SOCKET raw = accept(Raw(handle_), nullptr, nullptr);
  if (raw == INVALID_SOCKET) return LastError();
  // Done only after a successful accept, so a failure leaves the socket that connection held in
  // place.
  connection.Close();
  connection.handle_ = static_cast<intptr_t>(raw);
  return 0;
}

// Meant for a blocking socket, where send waits for buffer space itself; on a non-blocking one a
// full buffer ends the call with kWsaeWouldBlock.
int32_t Socket::SendAll(const void* bytes, int32_t length) {
  const char* cursor = static_cast<const char*>(bytes);
  while (length > 0) {
    const int sent = send(Raw(handle_), cursor, length, 0);
    if (sent == SOCKET_ERROR) return LastError();
    // After 600 of 1000 bytes, the cursor moves on by 600 and 400 remain for the next round.
    cursor += sent;
    length -= sent;
  }
  return 0;
}

int32_t Socket::SendAllWithin(const void* bytes, int32_t length, uint32_t timeoutMs) {
  if (const int32_t result = SetNonBlocking(true); result != 0) return result;
  // Fixed once for the whole transfer, so partial progress does not extend the limit.
  const uint64_t deadline = TickCount64() + timeoutMs;
  const char* cursor = static_cast<const char*>(bytes);
  while (length > 0) {
    const int sent = send(Raw(handle_), cursor, length, 0);
    if (sent == SOCKET_ERROR) {
      const int32_t error = LastError();
      if (error != WSAEWOULDBLOCK) return error;
      const uint64_t now = TickCount64();
      // Checked only when the buffer is full. It also keeps the subtraction below from wrapping:
      // with a deadline of 10500, a tick of 10200 leaves 300 ms, while 10600 ends here.
      if (now >= deadline) return kWsaeTimedOut;
      const int32_t ready = WaitReady(Raw(handle_), true, static_cast<uint32_t>(deadline - now));
      if (ready != 0) return ready;
      continue;
    }
    cursor += sent;
    length -= sent;
  }
  return 0;
}

int32_t Socket::SendTo(const void* bytes, int32_t length, const Ipv4Endpoint& remote) {
  const sockaddr_in address = ToAddress(remote);
  for (;;) {
    if (sendto(Raw(handle_), static_cast<const char*>(bytes), length, 0,
               reinterpret_cast<const sockaddr*>(&address), sizeof address) != SOCKET_ERROR) {
      return 0;
    }
    const int32_t error = LastError();
    if (error != WSAEWOULDBLOCK && error != WSAENOBUFS) return error;
    // Gives up the rest of the time slice and tries again, with no limit on the number of tries,
    // until the stack has room for the datagram.
    Sleep(0);
  }
}

int32_t Socket::Receive(void* bytes, int32_t length, uint32_t timeoutMs, int32_t& error) {
  // error is 0 after a successful wait and stays 0 when recv succeeds, so it needs no separate
  // reset.
  error = WaitReady(Raw(handle_), false, timeoutMs);
  if (error != 0) return -1;
  const int received = recv(Raw(handle_), static_cast<char*>(bytes), length, 0);
  if (received == SOCKET_ERROR) {
    error = LastError();
    return -1;
  }
  return received;
}

int32_t Socket::Reset() {
  if (handle_ == kNoHandle) return kWsaeNotSocket;
  linger abort{};
  abort.l_onoff = 1;
  // Lingering switched on with a time of 0 makes closesocket discard unsent data and reset the
  // connection instead of closing it in order.
  abort.l_linger = 0;
  const int32_t result = setsockopt(Raw(handle_), SOL_SOCKET, SO_LINGER,
                                    reinterpret_cast<const char*>(&abort), sizeof abort) != 0
                             ? LastError()
                             : 0;
  // Follows the reading of the error, which closesocket could replace, and happens even if the
  // option was refused.
  Close();
  return result;
}

int32_t Socket::ShutdownSend() {
  // Data already queued is still sent before the peer sees the end, and this side can go on
  // receiving.
  if (shutdown(Raw(handle_), SD_SEND) != 0) return LastError();
  return 0;
}

}  // namespace velmora::platform
