// A waitable event, manual- or auto-reset. An auto-reset event wakes one
// waiter and returns to non-signalled; a manual-reset event stays signalled
// until Reset.
#ifndef VELMORA_PLATFORM_EVENT_H
#define VELMORA_PLATFORM_EVENT_H

#include <cstdint>

namespace velmora::platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Event {
 public:
  Event(bool manualReset, bool initiallySignalled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // False when the OS object could not be created; every other call is then a
  // no-op and Wait answers false.
  bool Valid() const { return impl_ != nullptr; }

  void Set();
  void Reset();
  // True when the event was signalled within timeoutMs (kInfinite waits for
  // ever); a timeout of 0 only polls.
  bool Wait(uint32_t timeoutMs);

 private:
  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace velmora::platform

#endif
