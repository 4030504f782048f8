#include <sys/mman.h>
#include <unistd.h>

#include "platform/file_view.h"

namespace velmora::platform {

bool FileView::Map(const File& file, int64_t offset, int32_t length) {
  Unmap();
  if (!file.IsOpen() || offset < 0 || length <= 0) return false;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return false;
  const int64_t start = offset - offset % page;
  const auto span = static_cast<size_t>(offset - start) + static_cast<size_t>(length);
  int flags = MAP_SHARED;
#ifdef MAP_POPULATE
  // The window's page table filled in one call rather than a fault per few
  // pages.
  flags |= MAP_POPULATE;
#endif
  void* base = ::mmap(nullptr, span, PROT_READ, flags, static_cast<int>(file.handle()),
                      static_cast<off_t>(start));
  if (base == MAP_FAILED) return false;
  // Read-ahead for the whole window, and its pages dropped first under
  // memory pressure once read. Advice only: its failure changes nothing.
  (void)::madvise(base, span, MADV_SEQUENTIAL);
  (void)::madvise(base, span, MADV_WILLNEED);
  base_ = base;
  mappedLength_ = span;
  data_ = static_cast<const uint8_t*>(base) + (offset - start);
  offset_ = offset;
  length_ = length;
  return true;
}

void FileView::Unmap() {
  if (base_ != nullptr) ::munmap(base_, mappedLength_);
  base_ = nullptr;
  mappedLength_ = 0;
  data_ = nullptr;
  offset_ = 0;
  length_ = 0;
}

}  // namespace velmora::platform
