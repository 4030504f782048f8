// The network source. Receiving from UDP multicast and HTTP is not built yet:
// the setters refuse, and there is never a live source to stop.
#include "component/guard.h"
#include "component/velmora_object.h"

namespace velmora::component {

HRESULT VELMORA_CALL CVelmoraObj::SetMulticastSource(uint32_t groupAddress,
                                                     uint32_t interfaceAddress,
                                                     int32_t interfaceIndex, uint32_t port) {
  (void)groupAddress;
  (void)interfaceAddress;
  (void)interfaceIndex;
  (void)port;
  return E_NOTIMPL;
}

HRESULT VELMORA_CALL CVelmoraObj::SetHttpSource(const char* host, const char* service,
                                                const char* authorization, const char* path,
                                                const char* query) {
  (void)host;
  (void)service;
  (void)authorization;
  (void)path;
  (void)query;
  return E_NOTIMPL;
}

HRESULT VELMORA_CALL CVelmoraObj::Stop() {
  platform::CriticalSectionLock hold(lock_);
  return session_->Stop();
}

}  // namespace velmora::component
