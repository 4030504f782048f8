// The operations IVelmora4 adds: the teletext subtitle pages, their
// selection and their cues.
#include <memory>

#include "component/guard.h"
#include "component/velmora_object.h"

namespace velmora::component {

namespace {

void CopyCue(const teletext::TeletextCue& from, uint32_t pid, VelmoraTeletextCue& to) {
  to.pid = pid;
  // The magazine goes above the two page digits, so magazine 1 with page 0x50 gives 0x150.
  // SelectTeletextPage takes its page number in this same form.
  to.page = static_cast<uint16_t>((from.magazine << 8) | from.page);
  to.subcode = from.subcode;
  to.startMs = from.startMs;
  to.endMs = from.endMs;
  // A time stamp of -1 tells the host that the cue's PES had no PTS.
  to.pts = from.hasPts ? from.pts : -1;
  const teletext::TeletextText& text = from.text;
  // Both pairs of arrays are indexed with the same counters below, so their bounds must agree at
  // compile time.
  static_assert(teletext::TeletextText::kMaxSpans == VELMORA_TELETEXT_MAX_SPANS);
  static_assert(teletext::TeletextText::kMaxUnits == VELMORA_TELETEXT_MAX_UNITS);
  to.spanCount = text.spanCount;
  to.textLength = text.length;
  to.truncated = text.truncated ? 1 : 0;
  to.designation = from.designation;
  for (uint32_t i = 0; i < text.spanCount; ++i) {
    const teletext::TeletextSpan& span = text.spans[i];
    VelmoraTeletextSpan& out = to.spans[i];
    out = VelmoraTeletextSpan{};
    out.offset = span.offset;
    out.length = span.length;
    out.row = span.row;
    out.column = span.column;
    out.foreground = span.foreground;
    out.background = span.background;
    out.doubleHeight = span.doubleHeight ? 1 : 0;
  }
  // Entries past spanCount are cleared so that nothing from the host's earlier use of the
  // structure remains.
  for (uint32_t i = text.spanCount; i < VELMORA_TELETEXT_MAX_SPANS; ++i) {
    to.spans[i] = VelmoraTeletextSpan{};
  }
  // Units past the length become zero. A text that fills the whole array has no terminating zero,
  // so readers must go by textLength.
  for (uint32_t i = 0; i < VELMORA_TELETEXT_MAX_UNITS; ++i) {
    to.text[i] = i < text.length ? static_cast<VelmoraWChar>(text.text[i]) : VelmoraWChar{0};
  }
}

}  // namespace

HRESULT VELMORA_CALL CVelmoraObj::SetTeletextTimeOut(uint32_t milliseconds) {
  platform::CriticalSectionLock hold(lock_);
  // Zero selects the decoder's default. The session passes the value to its present sinks and
  // keeps it for sinks built later.
  session_->SetTeletextTimeOut(milliseconds);
  return S_OK;
}

HRESULT VELMORA_CALL CVelmoraObj::GetTeletextPageCount(uint32_t* count) {
  platform::CriticalSectionLock hold(lock_);
  if (count == nullptr) return E_POINTER;
  const ts::PublishedCatalogue* catalogue = nullptr;
  // Any result but S_OK goes back unchanged, and the count is left unwritten.
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  return Guarded([&]() -> HRESULT {
    *count = session_->TeletextPageCount();
    return S_OK;
  });
}

HRESULT VELMORA_CALL CVelmoraObj::GetTeletextPage(uint32_t index, VelmoraTeletextPage* page) {
  platform::CriticalSectionLock hold(lock_);
  if (page == nullptr) return E_POINTER;
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  return Guarded([&]() -> HRESULT {
    // Filled locally first, so an index past the listed pages returns E_FAIL and leaves the host's
    // structure as it was.
    VelmoraTeletextPage found{};
    if (!session_->TeletextPageAt(index, found)) return E_FAIL;
    *page = found;
    return S_OK;
  });
}

HRESULT VELMORA_CALL CVelmoraObj::SelectTeletextPage(uint32_t pid, uint32_t page) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  // Selections add up: each call sets one more page, or all pages, for the PID. An unknown PID, or
  // a page outside 0x100 to 0x8FF that is not the all-pages value, gives E_INVALIDARG.
  return Guarded([&]() -> HRESULT { return session_->SelectTeletext(pid, page); });
}

HRESULT VELMORA_CALL CVelmoraObj::GetTeletextCue(VelmoraTeletextCue* cue) {
  platform::CriticalSectionLock hold(lock_);
  if (cue == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    // Allocated before the cue is taken, because taking removes it from its sink; a failed
    // allocation thus loses no cue.
    auto taken = std::make_unique<teletext::TeletextCue>();
    uint32_t pid = 0;
    if (!session_->TakeTeletextCue(*taken, pid)) return S_FALSE;
    CopyCue(*taken, pid, *cue);
    return S_OK;
  });
}

}  // namespace velmora::component
