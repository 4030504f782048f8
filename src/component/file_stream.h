// The object's binary input file: positioned reads through a large buffer,
// so that reading packet by packet costs no system call per packet.
#ifndef VELMORA_COMPONENT_FILE_STREAM_H
#define VELMORA_COMPONENT_FILE_STREAM_H

#include <cstdint>
#include <memory>

#include "platform/file.h"

namespace velmora::component {

class FileStream {
 public:
  static constexpr int32_t kCacheSize = 1 << 17;
  // Reads this long go straight into the caller's buffer: copying them
  // through the cache costs as much as the system call saves.
  static constexpr int32_t kDirectReadSize = 1 << 14;

  bool Open(const char16_t* path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  // Length in bytes, or -1.
  int64_t Size() const { return file_.Size(); }
  // Copies up to count bytes at offset into out; answers the bytes copied,
  // which is less than count only at the end of the file or on error.
  int32_t ReadAt(int64_t offset, uint8_t* out, int32_t count);
  // A pointer to count bytes at offset held in the cache, or nullptr when
  // fewer are left in the file. Valid until the next read.
  const uint8_t* Peek(int64_t offset, int32_t count) {
    if (offset >= cacheOffset_ && count >= 0 && offset + count <= cacheOffset_ + cacheLength_) {
      return cache_.get() + (offset - cacheOffset_);
    }
    return PeekUncached(offset, count);
  }

 private:
  const uint8_t* PeekUncached(int64_t offset, int32_t count);
  bool Fill(int64_t offset);

  platform::File file_;
  std::unique_ptr<uint8_t[]> cache_;
  int64_t cacheOffset_ = 0;
  int32_t cacheLength_ = 0;
};

}  // namespace velmora::component

#endif
