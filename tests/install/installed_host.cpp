// Creates and releases one object through the installed library.
#include <velmora/velmora.h>

#include <cstdio>

int main() {
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
      S_OK) {
    std::puts("DllGetClassObject failed");
    return 1;
  }
  IVelmora* velmora = nullptr;
  const HRESULT created =
      factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&velmora));
  // Released before the result is looked at, so both paths drop it, and from here on only the
  // object can keep the library in use.
  factory->Release();
  if (created != S_OK) {
    std::puts("CreateInstance failed");
    return 1;
  }
  // Must be asked while the object still exists: S_FALSE now, S_OK after the Release below.
  const bool alive = DllCanUnloadNow() == S_FALSE;
  velmora->Release();
  if (!alive || DllCanUnloadNow() != S_OK) {
    std::puts("DllCanUnloadNow answered wrongly");
    return 1;
  }
  std::puts("installed library: object created and released");
  return 0;
}
