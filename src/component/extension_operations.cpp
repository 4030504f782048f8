// The operations IVelmora2 adds. Not built yet: each answers E_NOTIMPL.
#include "component/velmora_object.h"

namespace velmora::component {

HRESULT VELMORA_CALL CVelmoraObj::GetAnalysisStatus(VelmoraAnalysisStatus* status) {
  (void)status;
  return E_NOTIMPL;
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
