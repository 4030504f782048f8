// IPv4 sockets for the network sources and for the test peers that serve them.
//
// Every failure is reported as a Winsock error number on every platform, so
// results and diagnostic lines read the same on Windows and elsewhere; the
// POSIX backend maps errno values onto the Winsock numbers below.
#ifndef VELMORA_PLATFORM_SOCKET_H
#define VELMORA_PLATFORM_SOCKET_H

#include <cstdint>

#include "platform/result.h"

namespace velmora::platform {

// Winsock error numbers (the WSA* values of winsock2.h).
inline constexpr int32_t kWsaIoPending = 997;
inline constexpr int32_t kWsaeInterrupted = 10004;
inline constexpr int32_t kWsaeBadHandle = 10009;
inline constexpr int32_t kWsaeAccess = 10013;
inline constexpr int32_t kWsaeFault = 10014;
inline constexpr int32_t kWsaeInvalidArgument = 10022;
inline constexpr int32_t kWsaeTooManyOpen = 10024;
inline constexpr int32_t kWsaeWouldBlock = 10035;
inline constexpr int32_t kWsaeInProgress = 10036;
inline constexpr int32_t kWsaeNotSocket = 10038;
inline constexpr int32_t kWsaeMessageSize = 10040;
inline constexpr int32_t kWsaeProtocolOption = 10042;
inline constexpr int32_t kWsaeNotSupported = 10045;
inline constexpr int32_t kWsaeAddressFamily = 10047;
inline constexpr int32_t kWsaeAddressInUse = 10048;
inline constexpr int32_t kWsaeAddressNotAvailable = 10049;
inline constexpr int32_t kWsaeNetworkDown = 10050;
inline constexpr int32_t kWsaeNetworkUnreachable = 10051;
inline constexpr int32_t kWsaeConnectionAborted = 10053;
inline constexpr int32_t kWsaeConnectionReset = 10054;
inline constexpr int32_t kWsaeNoBuffers = 10055;
inline constexpr int32_t kWsaeNotConnected = 10057;
inline constexpr int32_t kWsaeTimedOut = 10060;
inline constexpr int32_t kWsaeConnectionRefused = 10061;
inline constexpr int32_t kWsaeHostUnreachable = 10065;
inline constexpr int32_t kWsaHostNotFound = 11001;
inline constexpr int32_t kWsaTryAgain = 11002;
inline constexpr int32_t kWsaNoRecovery = 11003;
inline constexpr int32_t kWsaNoData = 11004;

// HRESULT_FROM_WIN32: a positive error becomes a failure of the Win32
// facility with the error in its low 16 bits; 0 and negatives pass.
constexpr Result ResultFromWinsock(int32_t error) {
  return error <= 0 ? error
                    : static_cast<Result>((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

// Winsock 2.2 start-up and clean-up (counted, one clean-up per start-up);
// nothing to do elsewhere. Startup answers 0 or a Winsock error.
int32_t NetworkStartup();
void NetworkCleanup();

// An IPv4 address and port, both in network byte order.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

// Resolves host and service (a port number or service name) to the first
// IPv4 address; 0 or a Winsock error (kWsaHostNotFound, ...).
int32_t ResolveIpv4(const char* host, const char* service, Ipv4Endpoint& endpoint);

// The index of the network interface called name ("lo", "eth0"; on Windows
// its LUID name, "ethernet_32768"), or -1 when there is none of that name.
int32_t InterfaceIndexByName(const char* name);

// The local address a UDP socket binds to for a group (0: none) and an
// interface address: Windows binds to the interface; POSIX systems deliver
// to a socket bound to a unicast address no multicast datagram, so there the
// group itself is bound (network byte order throughout).
uint32_t BindAddressForGroup(uint32_t group, uint32_t interfaceAddress);

// Host and network byte order for 16 and 32 bits.
uint16_t HostToNetwork16(uint16_t value);
uint32_t HostToNetwork32(uint32_t value);
uint16_t NetworkToHost16(uint16_t value);
uint32_t NetworkToHost32(uint32_t value);

class Socket {
 public:
  Socket() = default;
  ~Socket() { Close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  Socket& operator=(Socket&& other) noexcept;

  // Each answers 0 or a Winsock error number. Opening closes any socket held.
  // Sockets are made for overlapped I/O where the OS knows the difference.
  int32_t OpenUdp();
  int32_t OpenTcp();
  void Close();
  bool Valid() const { return handle_ != kNoHandle; }

  // Asks for bytes of receive buffer. Where the plain option is capped
  // (Linux: net.core.rmem_max) the forced variant is used when the process
  // may; granted is what the OS reports afterwards (Linux reports twice what
  // it books, for its own overhead; granted is halved back to match).
  int32_t SetReceiveBuffer(int32_t bytes, int32_t& granted);
  int32_t SetSendBuffer(int32_t bytes);
  int32_t SetNonBlocking(bool on);
  int32_t SetReuseAddress();
  // MCAST_JOIN_GROUP (RFC 3678) on the interface with this index.
  int32_t JoinGroup(int32_t interfaceIndex, uint32_t group, uint16_t port);
  // IP_MULTICAST_IF and IP_ADD_MEMBERSHIP, by interface address.
  int32_t SetMulticastInterface(uint32_t interfaceAddress);
  int32_t AddMembership(uint32_t group, uint32_t interfaceAddress);
  int32_t SetMulticastLoop(bool on);
  int32_t Bind(const Ipv4Endpoint& local);
  // The bound address, for a socket bound to port 0.
  int32_t LocalEndpoint(Ipv4Endpoint& local) const;

  // Connects, waiting at most timeoutMs (kWsaeTimedOut then).
  int32_t Connect(const Ipv4Endpoint& remote, uint32_t timeoutMs);
  // The same in two steps, so that a caller can look for a stop between
  // waits: BeginConnect answers 0 (connected), kWsaeInProgress or an error;
  // FinishConnect answers 0, kWsaeTimedOut (still connecting) or an error.
  // The socket is left non-blocking.
  int32_t BeginConnect(const Ipv4Endpoint& remote);
  int32_t FinishConnect(uint32_t timeoutMs);

  // Blocking calls for test peers and benchmarks: listen and accept, send
  // all bytes, send one datagram, receive with a time limit. Receive answers
  // the bytes read (0: the peer closed) or -1 with error set.
  int32_t Listen(int32_t backlog);
  int32_t Accept(Socket& connection, uint32_t timeoutMs);
  int32_t SendAll(const void* bytes, int32_t length);
  // SendAll within timeoutMs in all (kWsaeTimedOut then, some bytes maybe
  // sent), for a server that must not wait on a peer that stops reading. The
  // socket is left non-blocking.
  int32_t SendAllWithin(const void* bytes, int32_t length, uint32_t timeoutMs);
  int32_t SendTo(const void* bytes, int32_t length, const Ipv4Endpoint& remote);
  int32_t Receive(void* bytes, int32_t length, uint32_t timeoutMs, int32_t& error);
  // Closes the sending direction, so that the peer reads the end of the stream.
  int32_t ShutdownSend();
  // Closes at once with a reset (SO_LINGER 0), as a crashing peer would.
  int32_t Reset();

  intptr_t handle() const { return handle_; }

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;
};

}  // namespace velmora::platform

#endif
