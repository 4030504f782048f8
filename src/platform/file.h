// A read-only file opened by a UTF-16 path, shared with other readers and
// writers. Reads are positioned; the file keeps no read position of its own.
#ifndef VELMORA_PLATFORM_FILE_H
#define VELMORA_PLATFORM_FILE_H

#include <cstdint>

namespace velmora::platform {

class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens for reading; path is zero-terminated UTF-16. Closes any file held.
  bool Open(const char16_t* path);
  void Close();
  bool IsOpen() const { return handle_ != kNoHandle; }
  // Length in bytes, or -1 when it cannot be measured.
  int64_t Size() const;
  // Reads up to count bytes at offset; answers the bytes read (0 at the end)
  // or -1 on error.
  int32_t ReadAt(int64_t offset, void* buffer, int32_t count) const;
  // Tells the system the file is read from start to end (a larger
  // read-ahead); advice only.
  void AdviseSequential() const;
  // The system's handle, for the platform's own mapping of the file.
  intptr_t handle() const { return handle_; }

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;
};

}  // namespace velmora::platform

#endif
