#include "dvbsub/pes_data_field.h"

namespace velmora::dvbsub {

namespace {

constexpr uint8_t kDataIdentifier = 0x20;
constexpr uint8_t kSubtitleStreamId = 0x00;
constexpr uint8_t kSegmentSync = 0x0F;
constexpr int32_t kSegmentHeaderLength = 6;

}  // namespace

uint8_t DecodePesDataField(CSubtitleDecoder& decoder, const uint8_t* data, int32_t length,
                           uint16_t compositionPageId, uint16_t ancillaryPageId,
                           uint8_t* pageTimeout) {
  if (data == nullptr || length < 2 || data[0] != kDataIdentifier ||
      data[1] != kSubtitleStreamId) {
    return NotSubtitleData;
  }
  uint8_t flags = 0;
  int32_t offset = 2;
  while (offset + kSegmentHeaderLength <= length && data[offset] == kSegmentSync) {
    const int32_t total = kSegmentHeaderLength + ((data[offset + 4] << 8) | data[offset + 5]);
    if (total > length - offset) break;  // a segment cut short is not processed
    int32_t stepped = 0;
    flags |= decoder.ProcessSegment(data + offset, length - offset, &stepped, compositionPageId,
                                    ancillaryPageId, pageTimeout);
    offset += total;
    if (flags & EndOfDisplaySet) break;
  }
  return flags;
}

}  // namespace velmora::dvbsub
