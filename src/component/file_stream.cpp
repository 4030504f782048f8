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
  size_ = file_.Size();
  return true;
}

void FileStream::Close() {
  if (ahead_) ahead_->Stop();  // before the file it reads is closed
  file_.Close();
  size_ = 0;
  cacheOffset_ = 0;
  cacheLength_ = 0;
  windowData_ = nullptr;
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
  if (!aheadTried_ && size_ > kReadAheadFrom) {
    aheadTried_ = true;
    ahead_.reset(new (std::nothrow) FileReadAhead(kWindowSize));
    straddle_.reset(new (std::nothrow) uint8_t[kMaxViewLength]);
    if (!straddle_) ahead_.reset();
  }
  if (ahead_) {
    if (const uint8_t* view = ViewAhead(offset, length, available)) return view;
    // The end of the file, or an error; or no thread could be had, and the
    // view is read here.
    if (ahead_) return nullptr;
  }
  if (!window_) {
    window_.reset(new (std::nothrow) uint8_t[kWindowSize]);
    if (!window_) return nullptr;
  }
  // Whole pages from the page that holds offset: the system copies them
  // from its cache without splitting a page.
  const int64_t start = offset - offset % kAlignment;
  windowData_ = window_.get();
  windowOffset_ = start;
  windowLength_ = 0;
  const int32_t n = file_.ReadAt(start, window_.get(), kWindowSize);
  if (n <= offset - start) return nullptr;
  windowLength_ = n;
  const auto held = static_cast<int32_t>(start + n - offset);
  *available = held < length ? held : length;
  return window_.get() + (offset - start);
}

// Views from the read-ahead's windows, which lie end to end from where it
// started: the next one is taken when the view begins in it or runs into it;
// any other offset starts the reading anew from its page. nullptr when the
// read-ahead has no more (or could not start).
const uint8_t* FileStream::ViewAhead(int64_t offset, int32_t length, int32_t* available) {
  const bool follows =
      ahead_->Running() && offset >= windowOffset_ && offset < ahead_->nextOffset() + kWindowSize &&
      (windowOffset_ + windowLength_ == ahead_->nextOffset() || offset >= ahead_->nextOffset());
  if (!follows) {
    windowData_ = nullptr;
    windowOffset_ = 0;
    windowLength_ = 0;
    if (!ahead_->Start(file_, offset - offset % kAlignment)) {
      ahead_.reset();  // no thread to be had: views are read here from now on
      return nullptr;
    }
  }
  // A view that begins in the window held and runs on: its first part is
  // kept before the window is given back.
  int32_t kept = 0;
  if (offset >= windowOffset_ && offset < windowOffset_ + windowLength_) {
    kept = static_cast<int32_t>(windowOffset_ + windowLength_ - offset);
    std::memcpy(straddle_.get(), windowData_ + (offset - windowOffset_), static_cast<size_t>(kept));
  }
  int32_t n = 0;
  const int64_t next = ahead_->nextOffset();
  const uint8_t* data = ahead_->Take(&n);
  windowData_ = data;
  windowOffset_ = next;
  windowLength_ = data == nullptr || n < 0 ? 0 : n;
  if (kept == 0) {
    if (offset >= windowOffset_ + windowLength_) return nullptr;
    const auto held = static_cast<int32_t>(windowOffset_ + windowLength_ - offset);
    *available = held < length ? held : length;
    return windowData_ + (offset - windowOffset_);
  }
  const int32_t more = length - kept < windowLength_ ? length - kept : windowLength_;
  if (more > 0) std::memcpy(straddle_.get() + kept, windowData_, static_cast<size_t>(more));
  *available = kept + (more > 0 ? more : 0);
  return straddle_.get();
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
