// The first fields of the VUI, the same in ITU-T H.264 (E.1.1) and ITU-T H.265
// (E.2.1): aspect_ratio_info, overscan_info, video_signal_type and
// chroma_loc_info.
#ifndef VELMORA_ES_VUI_HEAD_H
#define VELMORA_ES_VUI_HEAD_H

#include <cstdint>

#include "es/bit_position.h"

namespace velmora::es {

// Reads those fields; sarWidth and sarHeight change only when the VUI gives
// a sample aspect ratio.
void ReadVuiHead(BitPosition& bits, int32_t& sarWidth, int32_t& sarHeight);

}  // namespace velmora::es

#endif
