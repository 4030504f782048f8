#include "component/guard.h"
#include "component/velmora_object.h"

namespace velmora::component {

HRESULT VELMORA_CALL CVelmoraObj::OpenFile(const VelmoraWChar* path) {
  (void)path;
  return E_NOTIMPL;
}

HRESULT VELMORA_CALL CVelmoraObj::Analyze() { return E_NOTIMPL; }

}  // namespace velmora::component
