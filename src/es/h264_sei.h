// H.264 SEI messages used by the analysis (ITU-T H.264, 7.3.2.3.1, D.1):
// pic_timing for the first pic_struct, and the active format description
// carried as user_data_registered_itu_t_t35 with the identifier "DTG1"
// (ETSI TS 101 154, Annex B).
#ifndef VELMORA_ES_H264_SEI_H
#define VELMORA_ES_H264_SEI_H

#include <cstdint>

#include "es/stream_properties.h"

namespace velmora::es {

// Reads the sei_message at nal[offset] of the unit nal[0, length). A
// pic_timing payload is saved when none was saved yet, otherwise parsed when
// the SPS is known. Answers the bytes the message takes (header and
// payloadSize), at least 1.
int32_t ParseSeiMessage(const uint8_t* nal, int32_t length, int32_t offset, EsStreamState& stream);

// Parses the pic_timing payload[0, length) with the facts of the stream's
// SPS; the first pic_struct becomes the scan type and ends the analysis.
void ParsePicTiming(const uint8_t* payload, int32_t length, EsStreamState& stream);

}  // namespace velmora::es

#endif
