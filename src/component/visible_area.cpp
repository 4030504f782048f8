// GetVisibleArea: the canvas's painted bounds, so that a host crops a
// subtitle without testing the alpha of every canvas pixel.
#include "component/velmora_object.h"

namespace velmora::component {

HRESULT VELMORA_CALL CVelmoraObj::GetVisibleArea(uint32_t pid, VelmoraRect* area) {
  platform::CriticalSectionLock hold(lock_);
  if (area == nullptr) return E_POINTER;
  for (const auto& subscription : subscriptions_) {
    if (subscription->pid != pid || !subscription->decoder) continue;
    const dvbsub::CanvasRect& painted = subscription->decoder->canvas().paintedBounds();
    if (painted.Empty()) {
      *area = VelmoraRect{0, 0, 0, 0};
    } else {
      *area = VelmoraRect{painted.left, painted.top, painted.right, painted.bottom};
    }
    return S_OK;
  }
  return E_FAIL;
}

}  // namespace velmora::component
