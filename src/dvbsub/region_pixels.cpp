/*
 * Manages a region's code buffer, which is replaced only when a size needs more than its capacity;
 * otherwise old codes stay in it until the caller fills it.
 */
#include "dvbsub/region_pixels.h"

#include <algorithm>
#include <new>

namespace velmora::dvbsub {

bool RegionPixels::Resize(int32_t newWidth, int32_t newHeight, size_t available) {
  const size_t needed = static_cast<size_t>(std::max(newWidth, 0)) * std::max(newHeight, 0);
  if (needed > available) {
    Release();
    return false;
  }
  if (needed > capacity) {
    codes.reset(new (std::nothrow) uint8_t[needed]);
    capacity = codes ? needed : 0;
    // The old buffer is already freed here, so the size must drop to 0 with it.
    if (!codes) {
      width = height = 0;
      return false;
    }
  }
  width = newWidth;
  height = newHeight;
  return true;
}

void RegionPixels::Fill(uint8_t code) {
  if (Holds()) std::fill_n(codes.get(), static_cast<size_t>(width) * height, code);
}

void RegionPixels::Release() {
  codes.reset();
  capacity = 0;
  width = height = 0;
}

}  // namespace velmora::dvbsub
