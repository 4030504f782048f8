// A joinable thread with a best-effort priority.
#ifndef VELMORA_PLATFORM_THREAD_H
#define VELMORA_PLATFORM_THREAD_H

#include <cstdint>

namespace velmora::platform {

enum class ThreadPriority { Normal, TimeCritical };

class Thread {
 public:
  using Body = void (*)(void* context);

  Thread() = default;
  // A thread that is still running is detached: the caller must have stopped
  // it (the OS thread must not outlive what its body uses).
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts body(context) on a new thread. False when no thread was created or
  // one is already held.
  bool Start(Body body, void* context, ThreadPriority priority);
  // True when the thread has ended within timeoutMs; the thread is then
  // released and Running() answers false.
  bool Wait(uint32_t timeoutMs);
  bool Running() const { return impl_ != nullptr; }

  struct Impl;  // defined by the backend

 private:
  Impl* impl_ = nullptr;
};

}  // namespace velmora::platform

#endif
