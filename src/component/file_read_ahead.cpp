#include "component/file_read_ahead.h"

#include <new>

namespace velmora::component {

bool FileReadAhead::Start(const platform::File& file, int64_t offset) {
  Stop();
  if (!file.IsOpen() || offset < 0 || !filledEvent_.Valid() || !freedEvent_.Valid()) return false;
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(kSlots) * windowSize_]);
    if (!buffer_) return false;
  }
  file_ = &file;
  start_ = offset;
  filled_ = 0;
  taken_ = 0;
  stop_ = false;
  ended_ = false;
  readerWaits_ = false;
  wakeThreadAt_ = -1;
  filledEvent_.Reset();
  freedEvent_.Reset();
  return thread_.Start(&FileReadAhead::Body, this, platform::ThreadPriority::Normal);
}

void FileReadAhead::Stop() {
  if (!thread_.Running()) return;
  {
    platform::CriticalSectionLock hold(lock_);
    stop_ = true;
  }
  freedEvent_.Set();
  // The thread waits on nothing but freedEvent_ and one read of the file.
  thread_.Wait(platform::kInfinite);
}

void FileReadAhead::Body(void* self) { static_cast<FileReadAhead*>(self)->Read(); }

void FileReadAhead::Read() {
  for (int64_t window = 0;; ++window) {
    for (;;) {
      platform::CriticalSectionLock hold(lock_);
      if (stop_) return;
      // The slot of window - kSlots is free once the reader has taken the
      // window after it.
      if (window - taken_ < kSlots - 1) break;
      // Woken once two are free, so that one wake-up fills two.
      wakeThreadAt_ = window - kSlots + 3;
      lock_.Leave();
      freedEvent_.Wait(platform::kInfinite);
      lock_.Enter();
    }
    const int32_t slot = static_cast<int32_t>(window % kSlots);
    const int32_t n =
        file_->ReadAt(start_ + window * windowSize_,
                      buffer_.get() + static_cast<size_t>(slot) * windowSize_, windowSize_);
    bool wake = false;
    {
      platform::CriticalSectionLock hold(lock_);
      lengths_[slot] = n;
      filled_ = window + 1;
      wake = readerWaits_;
      readerWaits_ = false;
    }
    if (wake) filledEvent_.Set();
    if (n < windowSize_) return;  // the end of the file, or an error
  }
}

const uint8_t* FileReadAhead::Take(int32_t* length) {
  *length = 0;
  // The thread reads until it has read a short window, and waits only for
  // slots to be given back: a window not read yet is always coming.
  if (!thread_.Running() || ended_) return nullptr;
  const int32_t slot = static_cast<int32_t>(taken_ % kSlots);
  bool wake = false;
  for (;;) {
    {
      platform::CriticalSectionLock hold(lock_);
      if (filled_ > taken_) {
        ++taken_;
        *length = lengths_[slot];
        wake = wakeThreadAt_ >= 0 && taken_ >= wakeThreadAt_;
        if (wake) wakeThreadAt_ = -1;
        break;
      }
      readerWaits_ = true;
    }
    filledEvent_.Wait(platform::kInfinite);
  }
  ended_ = *length < windowSize_;
  if (wake) freedEvent_.Set();
  return buffer_.get() + static_cast<size_t>(slot) * windowSize_;
}

}  // namespace velmora::component
