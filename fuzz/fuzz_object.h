// The component object of a fuzz target that writes its stream to a file:
// the file written, the object made through the class factory, the file
// opened and analysed.
#ifndef VELMORA_FUZZ_FUZZ_OBJECT_H
#define VELMORA_FUZZ_FUZZ_OBJECT_H

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "velmora/velmora.h"

namespace velmora::fuzzing {

// Traps when the object cannot be made: every run needs one.
template <typename Interface>
Interface* AnalysedFileObject(const std::string& path, const std::vector<uint8_t>& stream,
                              REFIID iid) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stream.data()),
              static_cast<std::streamsize>(stream.size()));
  }
  IClassFactory* factory = nullptr;
  Interface* object = nullptr;
  if (DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
      S_OK) {
    __builtin_trap();
  }
  if (factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)) != S_OK) {
    __builtin_trap();
  }
  factory->Release();
  const std::u16string wide(path.begin(), path.end());
  object->OpenFile(reinterpret_cast<const VelmoraWChar*>(wide.c_str()));
  object->Analyze();
  return object;
}

}  // namespace velmora::fuzzing

#endif
