/*
 * Makes Velmora objects for a host by COM's rules: a factory counts its own references and passes
 * creation on to CVelmoraObj::Create.
 */
#include "component/class_factory.h"

#include <cstring>

#include "component/velmora_object.h"

namespace velmora::component {

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

HRESULT VELMORA_CALL CVelmoraFactory::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    // The reference belongs to the caller; on a new factory it is the first, 0 to 1.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG VELMORA_CALL CVelmoraFactory::AddRef() {
  return static_cast<ULONG>(references_.fetch_add(1, std::memory_order_acq_rel) + 1);
}

ULONG VELMORA_CALL CVelmoraFactory::Release() {
  // Kept in a local because references_ is gone once the object has deleted itself.
  const int32_t remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (remaining == 0) delete this;
  return static_cast<ULONG>(remaining);
}

HRESULT VELMORA_CALL CVelmoraFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  // Cleared first, so that a refused aggregation also leaves the host a null pointer.
  if (out != nullptr) *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (out == nullptr) return E_POINTER;
  return CVelmoraObj::Create(iid, out);
}

HRESULT VELMORA_CALL CVelmoraFactory::LockServer(BOOL lock) {
  (void)lock;
  return E_NOTIMPL;
}

}  // namespace velmora::component
