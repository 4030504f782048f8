// OpenFile and Analyze: choosing a file as the object's source, and the
// analysis of whatever source the object has.
#include <cstring>
#include <memory>
#include <new>

#include "component/allocation_faults.h"
#include "component/diagnostics.h"
#include "component/file_source.h"
#include "component/guard.h"
#include "component/velmora_object.h"
#include "platform/file.h"

namespace velmora::component {

namespace {

int32_t PathLength(const char16_t* path) {
  int32_t length = 0;
  while (length <= kPathCapacity && path[length] != 0) ++length;
  return length;
}

}  // namespace

HRESULT VELMORA_CALL CVelmoraObj::OpenFile(const VelmoraWChar* path) {
  static_assert(sizeof(VelmoraWChar) == sizeof(char16_t), "wide strings are 16-bit units");
  platform::CriticalSectionLock hold(lock_);
  return Guarded([&]() -> HRESULT {
    if (path == nullptr || path[0] == 0) return E_FAIL;
    const auto* wide = reinterpret_cast<const char16_t*>(path);
    const int32_t length = PathLength(wide);
    if (length >= kPathCapacity) return E_INVALIDARG;  // does not fit the path store
    std::memset(path_, 0, sizeof path_);
    std::memcpy(path_, wide, static_cast<size_t>(length) * sizeof(char16_t));
    {
      platform::File probe;
      if (!probe.Open(path_)) {
        Diagnose("OpenFile: the file cannot be opened.\n");
        return E_FAIL;
      }
    }
    // A new file is a new session: nothing of the previous source survives.
    // When the file does not open, the previous session stays.
    std::unique_ptr<CFileSource> file(AllocationAllowed() ? new (std::nothrow) CFileSource
                                                          : nullptr);
    if (!file) return E_OUTOFMEMORY;
    if (!file->Open(path_)) {
      Diagnose("OpenFile: the file cannot be opened.\n");
      return E_FAIL;
    }
    const HRESULT result = UseSource(std::move(file));
    if (result == S_OK) Diagnose("OpenFile: a new file session.\n");
    return result;
  });
}

HRESULT VELMORA_CALL CVelmoraObj::Analyze() {
  platform::CriticalSectionLock hold(lock_);
  return Guarded([&]() -> HRESULT { return session_->Analyze(); });
}

}  // namespace velmora::component
