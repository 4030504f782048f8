/*
 * Wraps a kernel event object, which itself does the waking and the auto-reset. impl_ is set only
 * when both the handle and its holder exist, and the other calls test it first.
 */
#include <windows.h>

#include <new>

#include "platform/event.h"

namespace velmora::platform {

struct Event::Impl {
  HANDLE handle;
};

Event::Event(bool manualReset, bool initiallySignalled) {
  const HANDLE handle =
      CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE, nullptr);
  if (handle == nullptr) return;
  Impl* impl = new (std::nothrow) Impl{handle};
  if (impl == nullptr) {
    // Without a holder nothing else would close the handle.
    CloseHandle(handle);
    return;
  }
  impl_ = impl;
}

Event::~Event() {
  if (impl_ == nullptr) return;
  CloseHandle(impl_->handle);
  delete impl_;
}

void Event::Set() {
  if (impl_ != nullptr) SetEvent(impl_->handle);
}

void Event::Reset() {
  if (impl_ != nullptr) ResetEvent(impl_->handle);
}

// A successful wait also resets an auto-reset event, so no separate Reset is needed. A timeout and
// a failed wait both give false.
bool Event::Wait(uint32_t timeoutMs) {
  if (impl_ == nullptr) return false;
  // kInfinite has the bit pattern of INFINITE.
  return WaitForSingleObject(impl_->handle, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

}  // namespace velmora::platform
