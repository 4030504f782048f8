#include <dlfcn.h>

#include "platform/shared_library.h"

namespace velmora::platform {

bool SharedLibrary::Open(const char* utf8Path) {
  Close();
  if (utf8Path == nullptr) return false;
  // Local binding keeps the library's symbols from resolving anyone else's.
  handle_ = dlopen(utf8Path, RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void SharedLibrary::Close() {
  if (handle_ == nullptr) return;
  dlclose(handle_);
  handle_ = nullptr;
}

void* SharedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

}  // namespace velmora::platform
