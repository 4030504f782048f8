// The UDP socket (multicast join, bind) and the datagram receive loop.
#include "net/udp_receiver.h"

#include <cstdio>

#include "net/debug_lines.h"
#include "platform/debug_output.h"
#include "platform/tick.h"

namespace velmora::net {

// The thread runs this class's Receive, so it has to end while this part of the object still
// exists.
CUdpReceiver::~CUdpReceiver() { StopReceiving(); }

// Only stores the values; Open reads them, so a call made while the socket is already open does
// not move it. A groupAddress of 0 means no group is joined.
void CUdpReceiver::SetMulticastSource(uint32_t groupAddress, uint32_t interfaceAddress,
                                      int32_t interfaceIndex, uint16_t portNetworkOrder) {
  groupAddress_ = groupAddress;
  interfaceAddress_ = interfaceAddress;
  interfaceIndex_ = interfaceIndex;
  port_ = portNetworkOrder;
}

// Each step that fails with an error return closes what was opened before it, so a later call
// starts again from an invalid socket.
Result CUdpReceiver::Open() {
  if (socket_.Valid()) return kOk;
  platform::DebugLine("Create Socket called.\n");
  int32_t error = socket_.OpenUdp();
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
  platform::DebugLine("Setting socket options...\n");
  int32_t granted = 0;
  error = socket_.SetReceiveBuffer(kSocketReceiveBuffer, granted);
  if (error == 0) error = socket_.SetSendBuffer(0);
  if (error != 0) {
    completionPort_.Close();
    CloseSocket();
    DebugError("Setting socket buffer size option failed\n", error);
    return platform::ResultFromWinsock(error);
  }
  // The system may grant less than asked without reporting an error, so the size granted is logged
  // and a smaller one is accepted.
  DebugNumber(granted < kSocketReceiveBuffer
                  ? "Socket receive buffer: %d bytes granted, less than asked.\n"
                  : "Socket receive buffer: %d bytes granted.\n",
              granted);
  socket_.SetNonBlocking(true);
  // Has to come before Bind, since address reuse is checked when the socket is bound.
  error = socket_.SetReuseAddress();
  if (error != 0) {
    completionPort_.Close();
    CloseSocket();
    DebugError("Setting reuse address option failed.\n", error);
    return platform::ResultFromWinsock(error);
  }
  bool joined = false;
  // Joining by interface index needs both an index and a group. Otherwise joined stays false and
  // the path that selects the interface by its address is taken.
  if (interfaceIndex_ != -1 && groupAddress_ != 0) {
    platform::DebugLine("Joining to multicast group.\n");
    error = socket_.JoinGroup(interfaceIndex_, groupAddress_, port_);
    joined = error == 0;
    if (!joined) DebugNumber("MCAST_JOIN_GROUP error: %d\n", error);
  }
  if (!joined) {
    platform::DebugLine("MCAST_JOIN_GROUP option failed. Selecting NIC by it's Ipv4 ip\n");
    platform::DebugLine("Binding socket\n");
    if (groupAddress_ != 0) {
      error = socket_.SetMulticastInterface(interfaceAddress_);
      if (error != 0) DebugError("Setting output interface failed\n", error);
    }
  }
  // Bound to the group where one is given, so that only its datagrams
  // arrive (POSIX delivers every joined group's datagrams to a socket bound
  // to the wildcard); Windows binds to the interface address.
  error = socket_.Bind(platform::Ipv4Endpoint{
      platform::BindAddressForGroup(groupAddress_, interfaceAddress_), port_});
  if (error != 0) {
    completionPort_.Close();
    CloseSocket();
    DebugError("Binding failed\n", error);
    return kUdpBindFailed;
  }
  if (!joined && groupAddress_ != 0) {
    // The fallback join comes after Bind, unlike the join by index. Its failure is logged and Open
    // still returns kOk.
    error = socket_.AddMembership(groupAddress_, interfaceAddress_);
    if (error != 0) DebugNumber("IP_ADD_MEMBERSHIP error: %d\n", error);
  }
  return kOk;
}

// Keeps one receive posted at a time: a completion is accounted for in the pool, then the next
// receive is posted at the pool's new position. Every way out passes through Finish, which sets
// the flag that finished() reports.
void CUdpReceiver::Receive() {
  int32_t error = completionPort_.PostReceive(pool_.receiveAt(), kLargestDatagram);
  if (error != 0) {
    std::printf("WSARecv() failed with error %d\n", static_cast<int>(error));
    std::fflush(stdout);
    Finish("Finished reading UDP.\n");
    return;
  }
  uint64_t lastData = platform::TickCount64();
  while (!stopRequested()) {
    int32_t bytes = 0;
    const platform::Completion completion = completionPort_.Wait(kIdleFlushMs, bytes, error);
    if (completion == platform::Completion::Stopped) break;
    if (completion == platform::Completion::TimedOut) {
      // A lone 1316-byte datagram would otherwise sit in the buffer until more traffic filled it.
      // The posted receive still targets that buffer, so IdleFlush takes it back before handing
      // the buffer on, then posts a new one. With an empty buffer the receive simply stays posted.
      if (pool_.fill() > 0 && platform::TickCount64() - lastData >= kIdleFlushMs) {
        bool ended = false;
        if (!IdleFlush(kLargestDatagram, ended)) break;
      }
      continue;
    }
    if (completion == platform::Completion::Failed) {
      DebugError("WorkThread Wait Failed\n", error);
      // One datagram's failure is not the source's: an ICMP port-unreachable
      // answer to an earlier send, or a datagram cut to the buffer.
      if (error != platform::kWsaeConnectionReset && error != platform::kWsaeMessageSize) break;
      // A tolerated failure goes on as a receive of 0 bytes: fill_ and the datagram ends stay as
      // they are, and a new receive is posted below.
      bytes = 0;
    }
    lastData = platform::TickCount64();
    // The result is not needed here: a datagram dropped for want of a buffer is counted by the
    // pool, and the loop carries on without waiting for the reader.
    pool_.OnReceived(bytes, /*datagram=*/true);
    // receiveAt() is read again because OnReceived may have advanced within the buffer, changed to
    // another or switched to the discard buffer.
    error = completionPort_.PostReceive(pool_.receiveAt(), kLargestDatagram);
    if (error != 0) {
      DebugNumber("WSARecv() failed with error %d\n", error);
      break;
    }
  }
  Finish("Finished reading UDP.\n");
}

}  // namespace velmora::net
