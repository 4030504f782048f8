/*
 * Counts guarded allocations down in one atomic that all threads share.
 */
#include "component/allocation_faults.h"

#include <atomic>

namespace velmora::component {

namespace {
std::atomic<int> g_allowed{-1};
}

void FailAllocationAfter(int allowed) { g_allowed.store(allowed, std::memory_order_relaxed); }

bool AllocationAllowed() {
  int allowed = g_allowed.load(std::memory_order_relaxed);
  while (allowed >= 0) {
    // After FailAllocationAfter(2) the counter goes 2, 1, 0, -1: the third call answers false,
    // later ones true.
    const int next = allowed == 0 ? -1 : allowed - 1;
    if (g_allowed.compare_exchange_weak(allowed, next, std::memory_order_relaxed)) {
      return allowed != 0;
    }
  }
  return true;
}

}  // namespace velmora::component
