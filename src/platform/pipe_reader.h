// A pipe, FIFO or character device named by path, read as its bytes arrive
// (it cannot be read at positions, nor twice).
#ifndef VELMORA_PLATFORM_PIPE_READER_H
#define VELMORA_PLATFORM_PIPE_READER_H

#include <cstdint>

namespace velmora::platform {

class PipeReader {
 public:
  PipeReader() = default;
  ~PipeReader() { Close(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Opens path (UTF-8) for reading; a FIFO's opening waits for its writer.
  // Closes whatever was open; false when it cannot be opened.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return handle_ != kNoHandle; }
  // Reads what has arrived, up to size bytes, waiting until something has:
  // the count, 0 at the end (the writer closed), -1 on a read error.
  int32_t Read(void* buffer, int32_t size);

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;
};

}  // namespace velmora::platform

#endif
