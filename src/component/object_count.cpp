/*
 * Keeps one process-wide atomic counter, starting at zero, which threads raise, lower and read
 * without taking a lock.
 */
#include "component/object_count.h"

#include <atomic>

namespace velmora::component {

namespace {
std::atomic<int32_t> g_liveObjects{0};
}

void IncrementLiveObjects() { g_liveObjects.fetch_add(1, std::memory_order_acq_rel); }
void DecrementLiveObjects() { g_liveObjects.fetch_sub(1, std::memory_order_acq_rel); }
int32_t LiveObjects() { return g_liveObjects.load(std::memory_order_acquire); }

}  // namespace velmora::component
