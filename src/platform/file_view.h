// Part of an open file mapped into memory for reading, so that its bytes are
// used where the system cache holds them instead of being copied out. Only a
// window of the file is mapped at a time: a 32-bit process has no address
// space for a whole transport stream, and pages read long ago leave the
// process with their window.
#ifndef VELMORA_PLATFORM_FILE_VIEW_H
#define VELMORA_PLATFORM_FILE_VIEW_H

#include <cstdint>

#include "platform/file.h"

namespace velmora::platform {

class FileView {
 public:
  FileView() = default;
  ~FileView() { Unmap(); }
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Maps length bytes of file at offset (any offset: the mapping itself
  // starts at the system's granularity below it), telling the system that
  // the window is read once from start to end. Unmaps any window held first.
  // false when the file cannot be mapped (a pipe, a device, a file system
  // without mappings, no address space): nothing is mapped then.
  bool Map(const File& file, int64_t offset, int32_t length);
  void Unmap();
  bool IsMapped() const { return base_ != nullptr; }
  // The bytes at the offset asked for, length() of them.
  const uint8_t* data() const { return data_; }
  int64_t offset() const { return offset_; }
  int32_t length() const { return length_; }

 private:
  void* base_ = nullptr;  // where the mapping starts, at the granularity
  // The mapping object, where the system has one (not on POSIX).
  [[maybe_unused]] intptr_t mapping_ = 0;
  size_t mappedLength_ = 0;
  const uint8_t* data_ = nullptr;
  int64_t offset_ = 0;
  int32_t length_ = 0;
};

}  // namespace velmora::platform

#endif
