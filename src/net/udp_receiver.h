// CUdpReceiver: a UDP source, unicast or multicast (RFC 3678 MCAST_JOIN_GROUP
// with the IP_ADD_MEMBERSHIP fallback), each datagram kept with its boundary.
#ifndef VELMORA_NET_UDP_RECEIVER_H
#define VELMORA_NET_UDP_RECEIVER_H

#include <cstdint>

#include "net/receive_pool.h"
#include "net/receiver.h"

namespace velmora::net {

inline constexpr int32_t kSocketReceiveBuffer = kPoolSize * 100016;
inline constexpr Result kUdpBindFailed = 0x801;

class CUdpReceiver final : public CReceiver {
 public:
  CUdpReceiver() = default;
  ~CUdpReceiver() override;

  // Addresses in network byte order; interfaceIndex -1 for none.
  void SetMulticastSource(uint32_t groupAddress, uint32_t interfaceAddress, int32_t interfaceIndex,
                          uint16_t portNetworkOrder);

  bool ByteStream() const override { return false; }

 private:
  // The socket, joined and bound: 0, a Winsock error as an HRESULT, E_FAIL,
  // or kUdpBindFailed.
  Result Open() override;
  void Receive() override;

  uint32_t groupAddress_ = 0;
  uint32_t interfaceAddress_ = 0;
  uint16_t port_ = 0;
  int32_t interfaceIndex_ = -1;
};

}  // namespace velmora::net

#endif
