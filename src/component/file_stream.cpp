#include "component/file_stream.h"

#include <cstring>
#include <new>

namespace velmora::component {

bool FileStream::Open(const char16_t* path) {
  Close();
  if (!cache_) {
    cache_.reset(new (std::nothrow) uint8_t[kCacheSize]);
    if (!cache_) return false;
  }
  if (!file_.Open(path)) return false;
  file_.AdviseSequential();
  return true;
}

void FileStream::Close() {
  file_.Close();
  cacheOffset_ = 0;
  cacheLength_ = 0;
  windowOffset_ = 0;
  windowLength_ = 0;
}

bool FileStream::Fill(int64_t offset) {
  cacheOffset_ = offset;
  cacheLength_ = 0;
  const int32_t n = file_.ReadAt(offset, cache_.get(), kCacheSize);
  if (n <= 0) return false;
  cacheLength_ = n;
  return true;
}

const uint8_t* FileStream::PeekUncached(int64_t offset, int32_t count) {
  if (!file_.IsOpen() || offset < 0 || count < 0 || count > kCacheSize) return nullptr;
  if (!Fill(offset) || cacheLength_ < count) return nullptr;
  return cache_.get();
}

const uint8_t* FileStream::ViewUnread(int64_t offset, int32_t length, int32_t* available) {
  *available = 0;
  if (!file_.IsOpen() || offset < 0 || length <= 0 || length > kMaxViewLength) return nullptr;
  if (!window_) {
    window_.reset(new (std::nothrow) uint8_t[kWindowSize]);
    if (!window_) return nullptr;
  }
  // Whole pages from the page that holds offset: the system copies them
  // from its cache without splitting a page.
  const int64_t start = offset - offset % kAlignment;
  windowOffset_ = start;
  windowLength_ = 0;
  const int32_t n = file_.ReadAt(start, window_.get(), kWindowSize);
  if (n <= offset - start) return nullptr;
  windowLength_ = n;
  const auto held = static_cast<int32_t>(start + n - offset);
  *available = held < length ? held : length;
  return window_.get() + (offset - start);
}

int32_t FileStream::ReadAt(int64_t offset, uint8_t* out, int32_t count) {
  if (!file_.IsOpen() || offset < 0 || count <= 0) return 0;
  if (count >= kDirectReadSize) {
    const int32_t n = file_.ReadAt(offset, out, count);
    return n < 0 ? 0 : n;
  }
  if (const uint8_t* bytes = Peek(offset, count)) {
    std::memcpy(out, bytes, static_cast<size_t>(count));
    return count;
  }
  // Short: the end of the file lies inside the range.
  if (offset < cacheOffset_ || offset >= cacheOffset_ + cacheLength_) return 0;
  const int32_t n = static_cast<int32_t>(cacheOffset_ + cacheLength_ - offset);
  std::memcpy(out, cache_.get() + (offset - cacheOffset_), static_cast<size_t>(n));
  return n;
}

}  // namespace velmora::component
