/*
 * Implements PipeReader with blocking calls on a file descriptor kept in handle_, repeating a call
 * that a signal interrupts.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/pipe_reader.h"

namespace velmora::platform {

bool PipeReader::Open(const char* path) {
  Close();
  if (path == nullptr) return false;
  int fd = -1;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

void PipeReader::Close() {
  if (handle_ == kNoHandle) return;
  close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

int32_t PipeReader::Read(void* buffer, int32_t size) {
  if (handle_ == kNoHandle) return -1;
  // An empty request also answers 0, so a caller that takes 0 as the end must ask for at least one
  // byte.
  if (size <= 0) return 0;
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle_), buffer, static_cast<size_t>(size));
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) return -1;
  }
}

}  // namespace velmora::platform
