/*
 * Maps a window of a file through a mapping object and a view of it. Map releases the previous
 * window, then fills the fields only after both steps succeed, so a failure leaves the object
 * unmapped. Unmap releases both and clears the fields, and may be repeated.
 */
#include <windows.h>

#include "platform/file_view.h"

namespace velmora::platform {

bool FileView::Map(const File& file, int64_t offset, int32_t length) {
  Unmap();
  if (!file.IsOpen() || offset < 0 || length <= 0) return false;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const int64_t granularity = system.dwAllocationGranularity;
  if (granularity <= 0) return false;
  // A view must start on a multiple of the allocation granularity. With 65536, offset 100000 and
  // length 1000, start is 65536, span is 35464 and data_ lies 34464 bytes into the view.
  const int64_t start = offset - offset % granularity;
  const auto span = static_cast<SIZE_T>(offset - start) + static_cast<SIZE_T>(length);
  // A mapping object as long as the file is now; the window lies inside it,
  // or the view fails.
  const HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(file.handle()), nullptr,
                                            PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return false;
  const auto at = static_cast<uint64_t>(start);
  // The 64-bit start goes in as two halves, high one first.
  void* base = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(at >> 32),
                             static_cast<DWORD>(at & 0xFFFFFFFFu), span);
  if (base == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  base_ = base;
  mapping_ = reinterpret_cast<intptr_t>(mapping);
  mappedLength_ = span;
  data_ = static_cast<const uint8_t*>(base) + (offset - start);
  offset_ = offset;
  length_ = length;
  return true;
}

void FileView::Unmap() {
  if (base_ != nullptr) UnmapViewOfFile(base_);
  if (mapping_ != 0) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  base_ = nullptr;
  mapping_ = 0;
  mappedLength_ = 0;
  data_ = nullptr;
  offset_ = 0;
  length_ = 0;
}

}  // namespace velmora::platform
