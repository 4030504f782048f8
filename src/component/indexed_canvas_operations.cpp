// The operations IVelmora6 adds: a selected stream's canvas as palette
// indices.
#include "component/velmora_object.h"

namespace velmora::component {

// Switches a subscribed stream's decoder to palette indices and lends its canvas to the host. Both
// calls take the object's lock and find the decoder by PID with a linear search of the
// subscriptions, where nullptr means that the PID is not subscribed.
dvbsub::CSubtitleDecoder* SourceSession::DecoderOf(uint32_t pid) const {
  for (const auto& subscription : subscriptions_) {
    if (subscription->pid == pid) return subscription->decoder.get();
  }
  return nullptr;
}

HRESULT VELMORA_CALL CVelmoraObj::SetIndexedCanvas(uint32_t pid, uint32_t indexed) {
  platform::CriticalSectionLock hold(lock_);
  dvbsub::CSubtitleDecoder* decoder = session_->DecoderOf(pid);
  if (decoder == nullptr || indexed > 1) return E_INVALIDARG;
  // Asking for the mode already in force never reaches the decoder.
  if (decoder->indexedMode() != (indexed == 1)) decoder->SetIndexed(indexed == 1);
  return S_OK;
}

HRESULT VELMORA_CALL CVelmoraObj::GetIndexedCanvas(uint32_t pid, const uint8_t** indices,
                                                   const uint32_t** palette, uint32_t* paletteCount,
                                                   int32_t* width, int32_t* height) {
  platform::CriticalSectionLock hold(lock_);
  if (indices == nullptr || palette == nullptr || paletteCount == nullptr || width == nullptr ||
      height == nullptr) {
    return E_POINTER;
  }
  dvbsub::CSubtitleDecoder* decoder = session_->DecoderOf(pid);
  if (decoder == nullptr || !decoder->indexedMode()) return E_FAIL;
  // S_FALSE counts as success for SUCCEEDED, yet no output has been written, so a host must
  // compare with S_OK.
  if (!decoder->IndexedShown()) return S_FALSE;
  // Nothing is copied here: the host gets the canvas's pointers, and the lock ends with this call.
  const dvbsub::IndexedCanvas& canvas = decoder->indexedCanvas();
  *indices = canvas.pixels();
  *palette = canvas.palette();
  *paletteCount = static_cast<uint32_t>(canvas.paletteCount());
  *width = canvas.width();
  *height = canvas.height();
  return S_OK;
}

}  // namespace velmora::component
