// AAC in ADTS frames (ISO/IEC 13818-7, 6.2).
#ifndef VELMORA_ES_ADTS_H
#define VELMORA_ES_ADTS_H

#include <cstdint>

#include "es/stream_properties.h"
#include "platform/result.h"

namespace velmora::es {

// Reads the bytes buffer[start, end) of one stream and fills its properties.
void AnalyseAdts(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream);

}  // namespace velmora::es

#endif
