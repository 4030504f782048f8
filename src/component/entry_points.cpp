// The two functions the library exports.
#include <new>

#include "component/class_factory.h"
#include "component/object_count.h"
#include "velmora/velmora.h"

#if defined(_WIN32)
#define VELMORA_EXPORT
#else
#define VELMORA_EXPORT __attribute__((visibility("default")))
#endif

// Makes a fresh factory on each call for the known class and lets QueryInterface take its first
// reference or refuse the interface.
extern "C" VELMORA_EXPORT HRESULT VELMORA_ENTRY_CALL DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                       void** out) {
  using velmora::component::CVelmoraFactory;
  if (!velmora::component::SameGuid(clsid, CLSID_Velmora)) return CLASS_E_CLASSNOTAVAILABLE;
  if (out == nullptr) return E_POINTER;
  // Without nothrow a failed allocation would throw through this C interface instead of answering
  // E_OUTOFMEMORY.
  auto* factory = new (std::nothrow) CVelmoraFactory;
  if (factory == nullptr) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  const HRESULT result = factory->QueryInterface(iid, out);
  // A factory nobody holds is freed at once.
  if (result != S_OK) delete factory;
  return result;
}

// S_OK tells the host that it may unload the library, S_FALSE that objects are still alive.
extern "C" VELMORA_EXPORT HRESULT VELMORA_ENTRY_CALL DllCanUnloadNow(void) {
  return velmora::component::LiveObjects() == 0 ? S_OK : S_FALSE;
}
