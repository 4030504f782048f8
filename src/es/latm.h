// AAC in LATM/LOAS (ISO/IEC 14496-3, 1.7).
#ifndef VELMORA_ES_LATM_H
#define VELMORA_ES_LATM_H

#include <cstdint>

#include "es/stream_properties.h"
#include "platform/result.h"

namespace velmora::es {

// Reads the bytes buffer[start, end) of one stream and fills its properties.
Result AnalyseLatm(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream);

}  // namespace velmora::es

#endif
