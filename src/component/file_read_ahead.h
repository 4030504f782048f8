// FileReadAhead: a thread of the file stream that reads the windows of a
// sequential reading ahead of their reader, so that the system's copy of the
// next megabyte from its cache runs beside the parsing of this one instead of
// before it (bench/README.md). Windows of kWindowSize lie end to end from the
// offset reading starts at; at most kSlots of them are held, the one the
// reader uses included. The thread only reads the file and writes the slots
// the reader has given back; it takes no lock of the object.
#ifndef VELMORA_COMPONENT_FILE_READ_AHEAD_H
#define VELMORA_COMPONENT_FILE_READ_AHEAD_H

#include <cstdint>
#include <memory>

#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/file.h"
#include "platform/thread.h"

namespace velmora::component {

class FileReadAhead {
 public:
  static constexpr int32_t kSlots = 4;

  explicit FileReadAhead(int32_t windowSize) : windowSize_(windowSize) {}
  ~FileReadAhead() { Stop(); }
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;

  // Starts reading file from offset on; false when the thread or its buffers
  // cannot be had (the caller then reads for itself). Stops a reading held.
  bool Start(const platform::File& file, int64_t offset);
  // Ends the thread; the windows held are gone.
  void Stop();
  bool Running() const { return thread_.Running(); }
  // Where the next window Take answers begins.
  int64_t nextOffset() const { return start_ + taken_ * windowSize_; }

  // The next window, once read: its bytes, with *length of them (fewer than
  // the window only at the end of the file or on an error; nullptr past
  // them). Gives the window taken before back to the thread.
  const uint8_t* Take(int32_t* length);

 private:
  static void Body(void* self);
  void Read();

  const int32_t windowSize_;
  const platform::File* file_ = nullptr;
  std::unique_ptr<uint8_t[]> buffer_;  // kSlots windows
  int32_t lengths_[kSlots] = {};
  int64_t start_ = 0;
  // Counted from Start, under lock_: windows read, windows taken, and
  // whether the thread is to end. Only the reader writes taken_, and reads
  // it without the lock.
  int64_t filled_ = 0;
  int64_t taken_ = 0;
  bool stop_ = false;
  bool ended_ = false;  // the reader took the last window (a short one)
  // Who is to be woken, so that neither side signals one that does not
  // wait: the reader of the windows waits for one to be read; the thread
  // waits until the reader has taken wakeThreadAt_ windows (-1: it does not
  // wait).
  bool readerWaits_ = false;
  int64_t wakeThreadAt_ = -1;
  platform::CriticalSection lock_;
  platform::Event filledEvent_{/*manualReset=*/false, /*initiallySignalled=*/false};
  platform::Event freedEvent_{/*manualReset=*/false, /*initiallySignalled=*/false};
  platform::Thread thread_;
};

}  // namespace velmora::component

#endif
