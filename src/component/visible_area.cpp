// GetVisibleArea: the painted bounds of the canvas handed out (BGRA or
// indexed), so that a host crops a
// subtitle without testing the alpha of every canvas pixel.
#include "component/source_session.h"
#include "component/velmora_object.h"

namespace velmora::component {

bool SourceSession::VisibleArea(uint32_t pid, dvbsub::CanvasRect& area) const {
  for (const auto& subscription : subscriptions_) {
    if (subscription->pid != pid || !subscription->decoder) continue;
    dvbsub::CSubtitleDecoder& decoder = *subscription->decoder;
    area = decoder.IndexedShown() ? decoder.indexedCanvas().paintedBounds()
                                  : decoder.canvas().paintedBounds();
    return true;
  }
  return false;
}

HRESULT VELMORA_CALL CVelmoraObj::GetVisibleArea(uint32_t pid, VelmoraRect* area) {
  platform::CriticalSectionLock hold(lock_);
  if (area == nullptr) return E_POINTER;
  dvbsub::CanvasRect painted;
  if (!session_->VisibleArea(pid, painted)) return E_FAIL;
  *area = painted.Empty() ? VelmoraRect{0, 0, 0, 0}
                          : VelmoraRect{painted.left, painted.top, painted.right, painted.bottom};
  return S_OK;
}

}  // namespace velmora::component
