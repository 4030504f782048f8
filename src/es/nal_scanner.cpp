#include "es/nal_scanner.h"

namespace velmora::es {

// Placeholder until the analyser exists.
Result ScanNalUnits(const uint8_t* buffer, int32_t start, int32_t end, uint16_t streamType,
                    EsStreamState& stream) {
  (void)buffer; (void)start; (void)end; (void)streamType; (void)stream;
  return kFail;
}

}  // namespace velmora::es
