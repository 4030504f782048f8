// E-AC-3 sync frame header (ATSC A/52, annex E, E.1.2.1 bsi()).
#ifndef VELMORA_ES_EAC3_H
#define VELMORA_ES_EAC3_H

#include <cstdint>

#include "es/stream_properties.h"

namespace velmora::es {

// Searches buffer[start, end) for the first E-AC-3 header of an independent
// substream (bsid 11 to 16) and fills the stream's properties: sample rate,
// full-bandwidth channels (LFE not counted, as for AC-3) and the bit rate of
// that substream from its frame size. layer and version are 0.
void AnalyseEac3(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream);

}  // namespace velmora::es

#endif
