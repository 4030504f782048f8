// MPEG-2 video sequence header and extensions (ISO/IEC 13818-2, 6.2).
#ifndef VELMORA_ES_MPEG2_VIDEO_H
#define VELMORA_ES_MPEG2_VIDEO_H

#include <cstdint>

#include "es/stream_properties.h"
#include "platform/result.h"

namespace velmora::es {

// Reads the bytes buffer[start, end) of one stream and fills its properties.
Result AnalyseMpeg2Video(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream);

}  // namespace velmora::es

#endif
