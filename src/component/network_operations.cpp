// The network source operations: each setter makes a live source the
// object's source, in a session of its own; Stop ends it; SetReconnectLimit
// (IVelmora5) says how long an HTTP source makes a lost connection anew.
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "component/allocation_faults.h"
#include "component/guard.h"
#include "component/live_packet_source.h"
#include "component/velmora_object.h"
#include "net/http_receiver.h"
#include "net/udp_receiver.h"
#include "platform/socket.h"

namespace velmora::component {

namespace {

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

HRESULT VELMORA_CALL CVelmoraObj::SetMulticastSource(uint32_t groupAddress,
                                                     uint32_t interfaceAddress,
                                                     int32_t interfaceIndex, uint32_t port) {
  platform::CriticalSectionLock hold(lock_);
  return Guarded([&]() -> HRESULT {
    std::unique_ptr<net::CUdpReceiver> receiver(
        AllocationAllowed() ? new (std::nothrow) net::CUdpReceiver : nullptr);
    if (!receiver) return E_OUTOFMEMORY;
    receiver->SetMulticastSource(groupAddress, interfaceAddress, interfaceIndex,
                                 platform::HostToNetwork16(static_cast<uint16_t>(port & 0xFFFF)));
    std::unique_ptr<CLivePacketSource> source = CLivePacketSource::Create(std::move(receiver));
    if (!source) return E_OUTOFMEMORY;
    return UseSource(std::move(source));
  });
}

HRESULT VELMORA_CALL CVelmoraObj::SetHttpSource(const char* host, const char* service,
                                                const char* authorization, const char* path,
                                                const char* query) {
  platform::CriticalSectionLock hold(lock_);
  return Guarded([&]() -> HRESULT {
    std::unique_ptr<net::CHttpReceiver> receiver(
        AllocationAllowed() ? new (std::nothrow) net::CHttpReceiver : nullptr);
    if (!receiver) return E_OUTOFMEMORY;
    // An unsafe request (control characters in host or authorization, or
    // too long to send) is refused with nothing changed.
    const Result built = receiver->SetHttpRequest(Text(host), Text(service), Text(authorization),
                                                  Text(path), Text(query));
    if (built != kOk) return built;
    receiver->SetReconnectLimit(reconnectLimitMs_);
    std::unique_ptr<CLivePacketSource> source = CLivePacketSource::Create(std::move(receiver));
    if (!source) return E_OUTOFMEMORY;
    return UseSource(std::move(source));
  });
}

HRESULT VELMORA_CALL CVelmoraObj::SetReconnectLimit(uint32_t milliseconds) {
  platform::CriticalSectionLock hold(lock_);
  reconnectLimitMs_ = milliseconds;
  if (IPacketSource* source = session_->source()) source->SetReconnectLimit(milliseconds);
  return S_OK;
}

HRESULT VELMORA_CALL CVelmoraObj::Stop() {
  // Signalled before the lock: a GetNextSubtitle waiting under it for
  // packets ends at once instead of after its time limit. The session is
  // read under its own guard, since a source setter may replace it.
  {
    platform::CriticalSectionLock guard(sessionLock_);
    if (IPacketSource* source = session_->source()) source->SignalStop();
  }
  platform::CriticalSectionLock hold(lock_);
  return session_->Stop();
}

HRESULT CVelmoraObj::Published(const ts::PublishedCatalogue*& catalogue) {
  return Guarded([&]() -> HRESULT { return session_->Catalogue(catalogue); });
}

}  // namespace velmora::component
