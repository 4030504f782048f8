// The walk over the segments of one subtitle PES data field (ETSI EN 300 743,
// 7.1): data_identifier 0x20, subtitle_stream_id 0x00, then segments, each
// starting with the sync byte 0x0F, up to the end of the field or the first
// end of display set.
#ifndef VELMORA_DVBSUB_PES_DATA_FIELD_H
#define VELMORA_DVBSUB_PES_DATA_FIELD_H

#include <cstdint>

#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {

// Hands every whole segment of the length bytes at data to decoder and
// answers the OR of their SegmentResult flags, or NotSubtitleData when the
// field does not begin with 0x20 0x00. A segment cut short by the end of the
// field is not processed. A field that holds a page composition, a region
// composition, a CLUT definition and object data of the pages but no end of
// display set segment (lost with damage) ends its display set all the same.
uint8_t DecodePesDataField(CSubtitleDecoder& decoder, const uint8_t* data, int32_t length,
                           uint16_t compositionPageId, uint16_t ancillaryPageId,
                           uint8_t* pageTimeout);

}  // namespace velmora::dvbsub

#endif
