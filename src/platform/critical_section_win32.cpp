/*
 * Keeps a CRITICAL_SECTION inside the object's own storage, so a lock needs no heap allocation.
 * The constructor builds it in place, and the other members reach it again through Section.
 */
#include <windows.h>

#include <new>

#include "platform/critical_section.h"

namespace velmora::platform {

namespace {
// launder is needed because the storage is declared as bytes, not as a CRITICAL_SECTION.
CRITICAL_SECTION* Section(unsigned char* storage) {
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
}  // namespace

CriticalSection::CriticalSection() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_), "CRITICAL_SECTION does not fit");
  static_assert(alignof(CRITICAL_SECTION) <= alignof(CriticalSection),
                "CRITICAL_SECTION alignment");
  // Windows critical sections are recursive by nature.
  InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

CriticalSection::~CriticalSection() { DeleteCriticalSection(Section(storage_)); }

void CriticalSection::Enter() { EnterCriticalSection(Section(storage_)); }

void CriticalSection::Leave() { LeaveCriticalSection(Section(storage_)); }

}  // namespace velmora::platform
