#include "component/guard.h"
#include "component/velmora_object.h"

namespace velmora::component {

HRESULT VELMORA_CALL CVelmoraObj::GetStreamInfo(uint32_t, uint32_t, VelmoraStreamInfo*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetProgramCount(uint32_t*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetStreamCount(uint32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetSubtitlingEntry(uint32_t, uint32_t, uint32_t, VelmoraSubtitlingInfo*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetTeletextEntry(uint32_t, uint32_t, uint32_t, VelmoraTeletextInfo*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetVideoInfo(uint32_t, uint32_t, VelmoraVideoInfo*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetAudioInfo(uint32_t, uint32_t, VelmoraAudioInfo*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetProgramInfo(uint32_t, uint16_t*, uint16_t*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetStreamPid(uint32_t, uint32_t, uint16_t*, uint32_t*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetServiceCount(uint32_t*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetServiceInfo(uint32_t, char*, char*, uint16_t*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::GetProgramClock(uint32_t, int64_t*) { return E_NOTIMPL; }

}  // namespace velmora::component
