/*
 * Runs a body on a pthread and pairs the thread with an event, because a plain pthread_join cannot
 * time out. Start hands the new thread an Impl, Trampoline runs the body and then signals
 * finished, and Wait and the destructor join and free the Impl only once that signal is there.
 */
#include <pthread.h>
#include <sched.h>

#include <new>

#include "platform/event.h"
#include "platform/thread.h"

namespace velmora::platform {

struct Thread::Impl {
  pthread_t handle;
  Body body;
  void* context;
  Event finished{/*manualReset=*/true, /*initiallySignalled=*/false};
};

namespace {
void* Trampoline(void* argument) {
  auto* impl = static_cast<Thread::Impl*>(argument);
  impl->body(impl->context);
  impl->finished.Set();
  return nullptr;
}
}  // namespace

Thread::~Thread() {
  if (impl_ == nullptr) return;
  if (impl_->finished.Wait(0)) {
    pthread_join(impl_->handle, nullptr);
    delete impl_;
  } else {
    // Still running: the thread keeps its Impl, which is leaked on purpose
    // rather than freed under it.
    pthread_detach(impl_->handle);
  }
}

bool Thread::Start(Body body, void* context, ThreadPriority priority) {
  if (impl_ != nullptr || body == nullptr) return false;
  Impl* impl = new (std::nothrow) Impl;
  if (impl == nullptr || !impl->finished.Valid()) {
    delete impl;
    return false;
  }
  // Filled in before pthread_create, since the new thread may read them at once.
  impl->body = body;
  impl->context = context;
  if (pthread_create(&impl->handle, nullptr, &Trampoline, impl) != 0) {
    delete impl;
    return false;
  }
  if (priority == ThreadPriority::TimeCritical) {
    // Best effort: unprivileged processes may not raise their priority.
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_max(SCHED_RR);
    pthread_setschedparam(impl->handle, SCHED_RR, &parameters);
  }
  // Held only after creation succeeded, so Running() stays false on each failure above.
  impl_ = impl;
  return true;
}

bool Thread::Wait(uint32_t timeoutMs) {
  if (impl_ == nullptr) return true;
  if (!impl_->finished.Wait(timeoutMs)) return false;
  // The signal comes shortly before the thread returns; the join waits out that rest, so the Impl
  // is not freed while Set() may still be using it.
  pthread_join(impl_->handle, nullptr);
  delete impl_;
  impl_ = nullptr;
  return true;
}

}  // namespace velmora::platform
