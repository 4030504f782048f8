#include "component/guard.h"
#include "component/velmora_object.h"

namespace velmora::component {

HRESULT VELMORA_CALL CVelmoraObj::GetNextSubtitle(uint32_t*, uint32_t, uint32_t, int64_t*, int64_t*, int64_t*, uint8_t*, uint8_t**, int32_t*, int32_t*, int32_t*) { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::Rewind() { return E_NOTIMPL; }
HRESULT VELMORA_CALL CVelmoraObj::SelectSubtitleStream(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return E_NOTIMPL; }

}  // namespace velmora::component
