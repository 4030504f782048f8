#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/whole_file.h"

namespace velmora::platform {

#if defined(O_TMPFILE)
namespace {

// Whether linking a descriptor itself works here: since Linux 6.10 it needs
// no privilege for a file the process opened itself; before, it needed
// CAP_DAC_READ_SEARCH and failed with ENOENT. Cleared once it was refused
// where the path through /proc worked.
std::atomic<bool> linkByDescriptor{true};

// Links the unnamed file fd under path; false with errno set when it could
// not. The descriptor itself first: the path through /proc works without a
// privilege on every kernel, but costs a lookup in /proc for every file.
bool LinkDescriptor(int fd, const char* path) {
  bool refused = false;
#if defined(AT_EMPTY_PATH)
  if (linkByDescriptor.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
    refused = true;  // or path's folder is gone: /proc tells which
  }
#endif
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) return false;
  if (refused) linkByDescriptor.store(false, std::memory_order_relaxed);
  return true;
}

}  // namespace
#endif

WholeFileResult WriteWholeFile(const char* utf8Folder, const char* utf8Path, const void* data,
                               size_t size) {
#if defined(O_TMPFILE)
  const int fd = open(utf8Folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return WholeFileResult::kUnsupported;
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      close(fd);  // the unnamed file goes with its last descriptor
      return WholeFileResult::kFailed;
    }
    done += static_cast<size_t>(wrote);
  }
  WholeFileResult result = WholeFileResult::kWritten;
  if (!LinkDescriptor(fd, utf8Path)) {
    result = errno == EEXIST   ? WholeFileResult::kExists
             : errno == ENOENT ? WholeFileResult::kUnsupported  // no /proc
                               : WholeFileResult::kFailed;
  }
  if (close(fd) != 0 && result == WholeFileResult::kWritten) {
    // A late write error: the name must not stay on a partial file.
    unlink(utf8Path);
    result = WholeFileResult::kFailed;
  }
  return result;
#else
  (void)utf8Folder;
  (void)utf8Path;
  (void)data;
  (void)size;
  return WholeFileResult::kUnsupported;
#endif
}

}  // namespace velmora::platform
