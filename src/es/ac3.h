// AC-3 sync frame header (ATSC A/52, 5.3).
#ifndef VELMORA_ES_AC3_H
#define VELMORA_ES_AC3_H

#include <cstdint>

#include "es/stream_properties.h"
#include "platform/result.h"

namespace velmora::es {

// Reads the bytes buffer[start, end) of one stream and fills its properties.
void AnalyseAc3(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream);

}  // namespace velmora::es

#endif
