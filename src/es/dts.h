// DTS Coherent Acoustics core frame header (ETSI TS 102 114, 5.3.1), in the
// 16-bit big-endian form carried in transport streams.
#ifndef VELMORA_ES_DTS_H
#define VELMORA_ES_DTS_H

#include <cstdint>

#include "es/stream_properties.h"

namespace velmora::es {

// Searches buffer[start, end) for the first core frame header and fills the
// stream's properties: sample rate, full-bandwidth channels of the audio
// channel arrangement (the LFE not counted, as for AC-3) and the nominal bit
// rate (0 when open, variable or lossless). layer and version are 0.
void AnalyseDts(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream);

}  // namespace velmora::es

#endif
