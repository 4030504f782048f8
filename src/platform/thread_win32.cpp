#include <windows.h>

#include <new>

#include "platform/event.h"
#include "platform/thread.h"

namespace velmora::platform {

struct Thread::Impl {
  HANDLE handle;
  Body body;
  void* context;
};

static_assert(kInfinite == INFINITE, "kInfinite must pass through as INFINITE");

namespace {
DWORD WINAPI Trampoline(LPVOID argument) {
  auto* impl = static_cast<Thread::Impl*>(argument);
  impl->body(impl->context);
  return 0;
}
}  // namespace

Thread::~Thread() {
  if (impl_ == nullptr) return;
  const bool finished = WaitForSingleObject(impl_->handle, 0) == WAIT_OBJECT_0;
  // Closing the handle detaches a running thread; it keeps its Impl, which is
  // leaked on purpose rather than freed under it.
  CloseHandle(impl_->handle);
  if (finished) delete impl_;
}

bool Thread::Start(Body body, void* context, ThreadPriority priority) {
  if (impl_ != nullptr || body == nullptr) return false;
  Impl* impl = new (std::nothrow) Impl{nullptr, body, context};
  if (impl == nullptr) return false;
  // Created suspended so that the priority holds from the first instruction.
  impl->handle = CreateThread(nullptr, 0, &Trampoline, impl, CREATE_SUSPENDED, nullptr);
  if (impl->handle == nullptr) {
    delete impl;
    return false;
  }
  if (priority == ThreadPriority::TimeCritical) {
    // Best effort: the thread runs at normal priority if this is refused.
    SetThreadPriority(impl->handle, THREAD_PRIORITY_TIME_CRITICAL);
  }
  if (ResumeThread(impl->handle) == static_cast<DWORD>(-1)) {
    TerminateThread(impl->handle, 0);
    CloseHandle(impl->handle);
    delete impl;
    return false;
  }
  impl_ = impl;
  return true;
}

bool Thread::Wait(uint32_t timeoutMs) {
  if (impl_ == nullptr) return true;
  if (WaitForSingleObject(impl_->handle, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    return false;
  }
  CloseHandle(impl_->handle);
  delete impl_;
  impl_ = nullptr;
  return true;
}

}  // namespace velmora::platform
