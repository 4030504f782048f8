#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {

CSubtitleDecoder::CSubtitleDecoder() = default;

// Placeholder until the decoder exists.
uint8_t CSubtitleDecoder::ProcessSegment(const uint8_t* segment, int32_t available,
                                         int32_t* totalLength, uint16_t compositionPageId,
                                         uint16_t ancillaryPageId, uint8_t* pageTimeout) {
  (void)available; (void)compositionPageId; (void)ancillaryPageId; (void)pageTimeout;
  *totalLength = ((segment[4] << 8) | segment[5]) + 6;
  return 0;
}

void CSubtitleDecoder::Reset() {}

}  // namespace velmora::dvbsub
