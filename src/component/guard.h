// Keeps exceptions (allocation failure inside the standard containers) from
// crossing the COM interface.
#ifndef VELMORA_COMPONENT_GUARD_H
#define VELMORA_COMPONENT_GUARD_H

#include <new>

#include "velmora/velmora.h"

namespace velmora::component {

template <typename Operation>
HRESULT Guarded(Operation&& operation) noexcept {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace velmora::component

#endif
