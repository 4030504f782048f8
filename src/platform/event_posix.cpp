/*
 * Builds the event from a flag, a mutex and a condition variable. Set and Reset change the flag
 * under the mutex, and Wait sleeps until it is true or the deadline passes. The flag holds the
 * signal, so a Set with nobody waiting is not lost.
 */
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "platform/event.h"

namespace velmora::platform {

struct Event::Impl {
  pthread_mutex_t mutex;
  pthread_cond_t signalled;
  bool manualReset;
  bool state;
};

Event::Event(bool manualReset, bool initiallySignalled) {
  Impl* impl = new (std::nothrow) Impl;
  if (impl == nullptr) return;
  impl->manualReset = manualReset;
  impl->state = initiallySignalled;
  pthread_mutex_init(&impl->mutex, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Must match the clock Wait reads for its deadline; a monotonic one is unaffected by changes to
  // the system time.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&impl->signalled, &attributes);
  pthread_condattr_destroy(&attributes);
  impl_ = impl;
}

Event::~Event() {
  if (impl_ == nullptr) return;
  pthread_cond_destroy(&impl_->signalled);
  pthread_mutex_destroy(&impl_->mutex);
  delete impl_;
}

void Event::Set() {
  if (impl_ == nullptr) return;
  pthread_mutex_lock(&impl_->mutex);
  impl_->state = true;
  if (impl_->manualReset) {
    pthread_cond_broadcast(&impl_->signalled);
  } else {
    // One wakeup is enough, since the first waiter through clears the state.
    pthread_cond_signal(&impl_->signalled);
  }
  pthread_mutex_unlock(&impl_->mutex);
}

void Event::Reset() {
  if (impl_ == nullptr) return;
  pthread_mutex_lock(&impl_->mutex);
  impl_->state = false;
  pthread_mutex_unlock(&impl_->mutex);
}

bool Event::Wait(uint32_t timeoutMs) {
  if (impl_ == nullptr) return false;
  timespec deadline{};
  if (timeoutMs != kInfinite) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Carries into seconds, as tv_nsec must stay below one billion: 1700 ms from 10 s 600000000 ns
    // gives 11 s 1300000000 ns, then 12 s 300000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  pthread_mutex_lock(&impl_->mutex);
  int error = 0;
  // Looping covers spurious wakeups and a signal another waiter took first. The state is tested
  // before any wait, so an event already set succeeds even with timeout 0.
  while (!impl_->state && error != ETIMEDOUT) {
    if (timeoutMs == kInfinite) {
      pthread_cond_wait(&impl_->signalled, &impl_->mutex);
    } else {
      error = pthread_cond_timedwait(&impl_->signalled, &impl_->mutex, &deadline);
    }
  }
  const bool signalled = impl_->state;
  // Cleared under the same mutex hold that saw it, so one Set releases only one auto-reset waiter.
  if (signalled && !impl_->manualReset) impl_->state = false;
  pthread_mutex_unlock(&impl_->mutex);
  return signalled;
}

}  // namespace velmora::platform
