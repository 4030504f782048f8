// CVelmoraFactory: the class factory handed out by DllGetClassObject.
#ifndef VELMORA_COMPONENT_CLASS_FACTORY_H
#define VELMORA_COMPONENT_CLASS_FACTORY_H

#include <atomic>

#include "velmora/velmora.h"

namespace velmora::component {

bool SameGuid(const GUID& a, const GUID& b);

class CVelmoraFactory final : public IClassFactory {
 public:
  HRESULT VELMORA_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG VELMORA_CALL AddRef() override;
  ULONG VELMORA_CALL Release() override;
  HRESULT VELMORA_CALL CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT VELMORA_CALL LockServer(BOOL lock) override;

 private:
  // A new factory has no reference until its first QueryInterface.
  std::atomic<int32_t> references_{0};
};

}  // namespace velmora::component

#endif
