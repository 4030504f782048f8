// The object's binary input file: positioned reads through a large buffer,
// so that reading packet by packet costs no system call per packet, and
// views of a window read in large aligned pieces, so that retrieval takes its
// blocks where they were read instead of copying them once more. (Mapping
// the file instead was measured slower on Linux: bench/compare_file_read.sh.)
// Views that go on where the last ended, in a file longer than
// kReadAheadFrom, are read ahead on a thread (FileReadAhead).
#ifndef VELMORA_COMPONENT_FILE_STREAM_H
#define VELMORA_COMPONENT_FILE_STREAM_H

#include <cstdint>
#include <memory>

#include "component/file_read_ahead.h"
#include "platform/file.h"

namespace velmora::component {

class FileStream {
 public:
  static constexpr int32_t kCacheSize = 1 << 17;
  // Reads this long go straight into the caller's buffer: copying them
  // through the cache costs as much as the system call saves.
  static constexpr int32_t kDirectReadSize = 1 << 14;
  // The span read at a time for View, from an offset aligned to kAlignment:
  // one system call per megabyte, the read-ahead advised at Open.
  static constexpr int32_t kWindowSize = 1 << 20;
  static constexpr int32_t kAlignment = 1 << 12;
  static constexpr int32_t kMaxViewLength = kWindowSize - kAlignment;
  // Files longer than this are read ahead: below it the thread's start and
  // its windows cost about what the copies beside it would save
  // (bench/README.md).
  static constexpr int64_t kReadAheadFrom = int64_t{32} * kWindowSize;

  FileStream() = default;
  ~FileStream() { Close(); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  bool Open(const char16_t* path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  // Length in bytes, or -1.
  int64_t Size() const { return file_.Size(); }
  // Copies up to count bytes at offset into out; answers the bytes copied,
  // which is less than count only at the end of the file or on error.
  int32_t ReadAt(int64_t offset, uint8_t* out, int32_t count);
  // A pointer to the bytes at offset, at most length (up to kMaxViewLength)
  // of them; *available answers how many, fewer than length only at the end
  // of the file (0 there, or on error). Valid until the next View.
  const uint8_t* View(int64_t offset, int32_t length, int32_t* available) {
    if (offset >= windowOffset_ && length >= 0 &&
        offset + length <= windowOffset_ + windowLength_) {
      *available = length;
      return windowData_ + (offset - windowOffset_);
    }
    return ViewUnread(offset, length, available);
  }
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
  const uint8_t* ViewUnread(int64_t offset, int32_t length, int32_t* available);
  const uint8_t* ViewAhead(int64_t offset, int32_t length, int32_t* available);
  bool Fill(int64_t offset);

  platform::File file_;
  int64_t size_ = 0;
  // The window views are cut from: window_ (made by the first View), or the
  // read-ahead's window last taken.
  std::unique_ptr<uint8_t[]> window_;
  const uint8_t* windowData_ = nullptr;
  int64_t windowOffset_ = 0;
  int32_t windowLength_ = 0;
  // Made by the first View of a file long enough; nullptr when it could not
  // be (views are then read on the caller's thread).
  std::unique_ptr<FileReadAhead> ahead_;
  bool aheadTried_ = false;
  // A view across the end of one read-ahead window and into the next (made
  // with ahead_).
  std::unique_ptr<uint8_t[]> straddle_;
  std::unique_ptr<uint8_t[]> cache_;
  int64_t cacheOffset_ = 0;
  int32_t cacheLength_ = 0;
};

}  // namespace velmora::component

#endif
