// MPEG audio frame header (ISO/IEC 11172-3, 2.4.1; ISO/IEC 13818-3).
#ifndef VELMORA_ES_MPEG_AUDIO_H
#define VELMORA_ES_MPEG_AUDIO_H

#include <cstdint>

#include "es/stream_properties.h"
#include "platform/result.h"

namespace velmora::es {

// Searches buffer[start, end) for the first usable frame header and fills the
// stream's properties. An ADTS header met on the way (AAC under an MPEG audio
// stream type) is read by the ADTS analyser, with its conventions: layer 0,
// twice the sampling frequency.
void AnalyseMpegAudio(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream);

}  // namespace velmora::es

#endif
