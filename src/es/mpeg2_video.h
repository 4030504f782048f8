// MPEG-2 video sequence header and extensions (ISO/IEC 13818-2, 6.2.2.1,
// 6.2.2.3, 6.2.3.1) and the active format description of ETSI TS 101 154,
// Annex B.
#ifndef VELMORA_ES_MPEG2_VIDEO_H
#define VELMORA_ES_MPEG2_VIDEO_H

#include <cstdint>

#include "es/stream_properties.h"
#include "platform/result.h"

namespace velmora::es {

// Walks the start codes of buffer[start, end) of one stream and fills its
// video properties from the first sequence header. Answers kOk (stop) once a
// picture coding extension has been seen after the stream was analysed,
// else kFail (continue collecting).
Result AnalyseMpeg2Video(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream);

// Reads the sequence header whose start code 00 00 01 B3 is at position and
// the sequence extension after it. Answers the number of bytes the caller
// skips. Bytes at or past end read as zero.
int32_t ParseSequenceHeader(const uint8_t* buffer, int32_t position, int32_t end,
                            EsStreamState& stream);

// Looks for the picture coding extension after the picture start code at
// position and takes the scan type from it. Sets skip to the bytes the caller
// passes over; answers kOk once an extension was found, kFail otherwise.
Result ParsePictureCodingExtension(const uint8_t* buffer, int32_t position, int32_t end,
                                   EsStreamState& stream, int32_t& skip);

}  // namespace velmora::es

#endif
