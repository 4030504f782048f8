// The operations IVelmora2 adds. Those not built yet answer E_NOTIMPL.
#include "component/guard.h"
#include "component/velmora_object.h"
#include "ts/ts_parser.h"

namespace velmora::component {

static_assert(ts::kTableBitPat == VELMORA_TABLE_PAT && ts::kTableBitPmt == VELMORA_TABLE_PMT &&
                  ts::kTableBitSdt == VELMORA_TABLE_SDT,
              "the parser's table bits are the host's");

HRESULT VELMORA_CALL CVelmoraObj::GetAnalysisStatus(VelmoraAnalysisStatus* status) {
  platform::CriticalSectionLock hold(lock_);
  return Guarded([&]() -> HRESULT {
    if (status == nullptr) return E_POINTER;
    *status = VelmoraAnalysisStatus{};
    status->crcFailures = static_cast<uint32_t>(session_->parser().crcFailures());
    status->uncheckedTables = session_->parser().uncheckedTables();
    status->repairedTables = session_->parser().repairedTables();
    return S_OK;
  });
}

HRESULT VELMORA_CALL CVelmoraObj::GetProgramStart(uint32_t programIndex, int64_t* startPts,
                                                  int64_t* startMs) {
  (void)programIndex;
  (void)startPts;
  (void)startMs;
  return E_NOTIMPL;
}

HRESULT VELMORA_CALL CVelmoraObj::SelectSubtitleEntry(uint32_t pid, uint32_t entryIndex,
                                                      uint32_t hostValue, uint32_t greyscale,
                                                      uint32_t contrast, uint32_t contrastLevel,
                                                      uint32_t trackDrawnArea) {
  (void)pid;
  (void)entryIndex;
  (void)hostValue;
  (void)greyscale;
  (void)contrast;
  (void)contrastLevel;
  (void)trackDrawnArea;
  return E_NOTIMPL;
}

}  // namespace velmora::component
