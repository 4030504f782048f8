// The operations IVelmora3 adds: the host's stream as the source, and the
// per-PID counters of retrieval.
#include <memory>

#include "component/diagnostics.h"
#include "component/guard.h"
#include "component/host_stream_source.h"
#include "component/velmora_object.h"

namespace velmora::component {

// Each call here holds the object's lock from start to finish. A host stream is wrapped in a
// source and passed to UseSource, while the two counter queries read whatever session is current.
// The lock is let go between GetPidCount and GetPidCounters, so a count can be out of date by the
// time an index is asked for.
HRESULT VELMORA_CALL CVelmoraObj::SetHostStream(IVelmoraStream* stream) {
  platform::CriticalSectionLock hold(lock_);
  return Guarded([&]() -> HRESULT {
    if (stream == nullptr) return E_POINTER;
    std::unique_ptr<CHostStreamSource> source = CHostStreamSource::Create(stream);
    // A null stream was refused above, so an empty pointer here means that memory was short.
    if (!source) return E_OUTOFMEMORY;
    const HRESULT result = UseSource(std::move(source));
    if (result == S_OK) Diagnose("SetHostStream: a new host stream session.\n");
    return result;
  });
}

HRESULT VELMORA_CALL CVelmoraObj::GetPidCount(uint32_t* count) {
  platform::CriticalSectionLock hold(lock_);
  if (count == nullptr) return E_POINTER;
  *count = static_cast<uint32_t>(session_->counters().pidCount());
  return S_OK;
}

HRESULT VELMORA_CALL CVelmoraObj::GetPidCounters(uint32_t index, VelmoraPidCounters* counters) {
  platform::CriticalSectionLock hold(lock_);
  if (counters == nullptr) return E_POINTER;
  uint16_t pid = 0;
  ts::PidCount count;
  // index is a position, not a PID; At fills in the PID. The bound is tested while index is still
  // unsigned, so 0xFFFFFFFF fails here instead of reaching At as -1.
  if (index >= ts::PidCounters::kPidCount ||
      !session_->counters().At(static_cast<int32_t>(index), pid, count)) {
    return E_FAIL;
  }
  *counters = VelmoraPidCounters{};
  counters->pid = pid;
  counters->packets = count.packets;
  counters->continuityErrors = count.continuityErrors;
  counters->transportErrors = count.transportErrors;
  counters->scrambledPackets = count.scrambledPackets;
  counters->syncLosses = count.syncLosses;
  return S_OK;
}

}  // namespace velmora::component
