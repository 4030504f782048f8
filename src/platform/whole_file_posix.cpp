#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/whole_file.h"

namespace velmora::platform {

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
  // Linking by descriptor itself (AT_EMPTY_PATH) needs a privilege; through
  // /proc it needs none.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  WholeFileResult result = WholeFileResult::kWritten;
  if (linkat(AT_FDCWD, self, AT_FDCWD, utf8Path, AT_SYMLINK_FOLLOW) != 0) {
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
