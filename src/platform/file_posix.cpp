/*
 * Opens a UTF-16 path as a POSIX descriptor and reads from it at explicit offsets. Open converts
 * the path to bytes and keeps the descriptor in handle_, which the other methods check before use
 * and Close puts back to kNoHandle.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file.h"

namespace velmora::platform {

namespace {

// UTF-16 to the bytes of a POSIX name, UTF-8 for what is text. A lone
// surrogate U+DC80 to U+DCFF stands for the byte 0x80 to 0xFF of a name that
// is not valid UTF-8 and becomes that byte again; other unpaired surrogates
// become U+FFFD.
std::string ToUtf8(const char16_t* path) {
  std::string out;
  for (const char16_t* p = path; *p != 0; ++p) {
    uint32_t code = *p;
    // A pair must be tested before the lone-surrogate cases, which would match its halves. Reading
    // p[1] stays in bounds, as at worst it is the terminator. Example: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600.
    if (code >= 0xD800 && code <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (code >= 0xDC80 && code <= 0xDCFF) {
      // U+DCE9 becomes the single byte 0xE9, bypassing the UTF-8 encoding below.
      out.push_back(static_cast<char>(code - 0xDC00));
      continue;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      // U+00E9 becomes C3 A9: the top bits 3 go in the lead byte, the low six bits 0x29 in the
      // next.
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace

bool File::Open(const char16_t* path) {
  Close();
  if (path == nullptr) return false;
  const std::string local = ToUtf8(path);
  const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Opening a directory read-only succeeds on POSIX, so it has to be refused here by its type.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

void File::Close() {
  if (handle_ == kNoHandle) return;
  ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

int64_t File::Size() const {
  if (handle_ == kNoHandle) return -1;
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

void File::AdviseSequential() const {
  if (handle_ == kNoHandle) return;
  (void)::posix_fadvise(static_cast<int>(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Repeats pread until count bytes are in or the file ends, since one call may return fewer. pread
// leaves the descriptor's own position alone.
int32_t File::ReadAt(int64_t offset, void* buffer, int32_t count) const {
  if (handle_ == kNoHandle || offset < 0 || count < 0) return -1;
  int32_t total = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (total < count) {
    const ssize_t n = ::pread(static_cast<int>(handle_), bytes + total,
                              static_cast<size_t>(count - total), offset + total);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already read are handed over rather than dropped; an error that persists shows as -1
      // on the next call at the new offset.
      return total > 0 ? total : -1;
    }
    if (n == 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

}  // namespace velmora::platform
