#include <windows.h>

#include "platform/file.h"

namespace velmora::platform {

namespace {
HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 paths pass through as WCHAR");

bool File::Open(const char16_t* path) {
  Close();
  if (path == nullptr) return false;
  // Other programs may keep writing the stream while we read it.
  const HANDLE handle =
      CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

void File::Close() {
  if (handle_ == kNoHandle) return;
  CloseHandle(Handle(handle_));
  handle_ = kNoHandle;
}

int64_t File::Size() const {
  if (handle_ == kNoHandle) return -1;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Handle(handle_), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

// The system's read-ahead follows sequential positioned reads by itself.
void File::AdviseSequential() const {}

int32_t File::ReadAt(int64_t offset, void* buffer, int32_t count) const {
  if (handle_ == kNoHandle || offset < 0 || count < 0) return -1;
  int32_t total = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (total < count) {
    const auto position = static_cast<uint64_t>(offset) + static_cast<uint64_t>(total);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    if (!ReadFile(Handle(handle_), bytes + total, static_cast<DWORD>(count - total), &n, &at)) {
      // A positioned read at or past the end reports the end as an error.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return total > 0 ? total : -1;
    }
    if (n == 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

}  // namespace velmora::platform
