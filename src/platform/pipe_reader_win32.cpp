/*
 * Implements PipeReader on a Win32 file handle kept in handle_, converting the UTF-8 path to
 * UTF-16 before opening it.
 */
#include <windows.h>

#include <string>

#include "platform/pipe_reader.h"

namespace velmora::platform {

bool PipeReader::Open(const char* path) {
  Close();
  if (path == nullptr) return false;
  // With a length of -1 the count includes the terminating zero, so "ab" gives 3; invalid UTF-8
  // gives 0 and the open fails.
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units) <= 0) {
    return false;
  }
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // INVALID_HANDLE_VALUE is tested rather than null because CreateFileW reports failure that way;
  // it equals kNoHandle once cast.
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

void PipeReader::Close() {
  if (handle_ == kNoHandle) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
}

int32_t PipeReader::Read(void* buffer, int32_t size) {
  if (handle_ == kNoHandle) return -1;
  // Also answers 0, so only a positive size lets the caller read 0 as the end.
  if (size <= 0) return 0;
  DWORD read = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(size), &read,
               nullptr)) {
    return static_cast<int32_t>(read);
  }
  // The writer of a pipe closed it: the end, not an error.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

}  // namespace velmora::platform
