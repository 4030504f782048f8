// AC-3 sync frame header (ATSC A/52, 5.3).
#ifndef VELMORA_ES_AC3_H
#define VELMORA_ES_AC3_H

#include <cstdint>

#include "es/stream_properties.h"
#include "platform/result.h"

namespace velmora::es {

// Searches buffer[start, end) for the first AC-3 sync frame header and fills
// the stream's properties from it. Channels are the full-bandwidth ones.
void AnalyseAc3(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream);

// Shared with E-AC-3, whose sync word and bsid position are the same.
bool Ac3SyncAt(const uint8_t* buffer, int32_t p, int32_t end);
// bsid of the header at p (5 bits of its sixth byte), or -1 when cut off.
int Ac3Bsid(const uint8_t* buffer, int32_t p, int32_t end);
// Full-bandwidth channels by audio coding mode, the LFE not counted.
int16_t Ac3FullBandwidthChannels(int acmod);

}  // namespace velmora::es

#endif
