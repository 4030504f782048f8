// H.264 sequence parameter set and its VUI (ITU-T H.264, 7.3.2.1.1, E.1.1).
#ifndef VELMORA_ES_H264_SPS_H
#define VELMORA_ES_H264_SPS_H

#include <cstdint>

#include "es/stream_properties.h"

namespace velmora::es {

// Parses the SPS NAL unit nal[0, length) (emulation prevention removed; the
// NAL header byte first). The first SPS of a stream stores the facts the
// pic_timing SEI needs; while the stream is not analysed it fills the video
// properties and marks the stream analysed unless it waits for a pic_struct.
// Answers the bytes consumed. Fields past length read as zero bits.
int32_t ParseH264Sps(const uint8_t* nal, int32_t length, EsStreamState& stream);

}  // namespace velmora::es

#endif
