/*
 * Implements SharedLibrary with the Win32 loader, keeping the module handle in handle_ and
 * refusing a path that is not valid UTF-8.
 */
#include <windows.h>

#include <string>

#include "platform/shared_library.h"

namespace velmora::platform {

namespace {
// Invalid UTF-8 fails the conversion instead of loading some other file.
bool ToUtf16(const char* utf8, std::wstring& wide) {
  // This call only measures: the count includes the terminating zero, so it is at least 1 for
  // valid input, even for an empty path.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (needed <= 0) return false;
  wide.assign(static_cast<size_t>(needed), L'\0');
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), needed) ==
         needed;
}
}  // namespace

bool SharedLibrary::Open(const char* utf8Path) {
  Close();
  if (utf8Path == nullptr) return false;
  std::wstring wide;
  if (!ToUtf16(utf8Path, wide)) return false;
  handle_ = reinterpret_cast<void*>(LoadLibraryW(wide.c_str()));
  return handle_ != nullptr;
}

void SharedLibrary::Close() {
  if (handle_ == nullptr) return;
  FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

// The address points into the loaded module, so it must not be used after Close or another Open.
void* SharedLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace velmora::platform
