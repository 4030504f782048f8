#include "dvbsub/pes_data_field.h"

namespace velmora::dvbsub {

namespace {

constexpr uint8_t kDataIdentifier = 0x20;
constexpr uint8_t kSubtitleStreamId = 0x00;
constexpr uint8_t kSegmentSync = 0x0F;
constexpr int32_t kSegmentHeaderLength = 6;
constexpr uint8_t kEndOfDisplaySetType = 0x80;

// Segment types (ETSI EN 300 743, 7.2) that make up a whole display set.
uint8_t DisplaySetPart(uint8_t segmentType) {
  switch (segmentType) {
    case 0x10:  // page composition
      return 1;
    case 0x11:  // region composition
      return 2;
    case 0x12:  // CLUT definition
      return 4;
    case 0x13:  // object data
      return 8;
    default:
      return 0;
  }
}
constexpr uint8_t kWholeDisplaySet = 1 | 2 | 4 | 8;

}  // namespace

uint8_t DecodePesDataField(CSubtitleDecoder& decoder, const uint8_t* data, int32_t length,
                           uint16_t compositionPageId, uint16_t ancillaryPageId,
                           uint8_t* pageTimeout) {
  if (data == nullptr || length < 2 || data[0] != kDataIdentifier || data[1] != kSubtitleStreamId) {
    return NotSubtitleData;
  }
  uint8_t flags = 0;
  uint8_t parts = 0;  // DisplaySetPart bits of the segments of the pages handled
  int32_t offset = 2;
  while (offset + kSegmentHeaderLength <= length && data[offset] == kSegmentSync) {
    const int32_t total = kSegmentHeaderLength + ((data[offset + 4] << 8) | data[offset + 5]);
    if (total > length - offset) break;  // a segment cut short is not processed
    const uint16_t pageId = static_cast<uint16_t>((data[offset + 2] << 8) | data[offset + 3]);
    if (pageId == compositionPageId || pageId == ancillaryPageId) {
      parts |= DisplaySetPart(data[offset + 1]);
    }
    int32_t stepped = 0;
    flags |= decoder.ProcessSegment(data + offset, length - offset, &stepped, compositionPageId,
                                    ancillaryPageId, pageTimeout);
    offset += total;
    if (flags & EndOfDisplaySet) break;
  }
  // A display set whose end segment was lost (cut off with the end of a
  // damaged PES) but whose page, regions, CLUT and objects all came is shown
  // as if the end had come.
  if ((flags & EndOfDisplaySet) == 0 && parts == kWholeDisplaySet) {
    const uint8_t end[kSegmentHeaderLength] = {kSegmentSync,
                                               kEndOfDisplaySetType,
                                               static_cast<uint8_t>(compositionPageId >> 8),
                                               static_cast<uint8_t>(compositionPageId),
                                               0,
                                               0};
    int32_t stepped = 0;
    flags |= decoder.ProcessSegment(end, kSegmentHeaderLength, &stepped, compositionPageId,
                                    ancillaryPageId, pageTimeout);
  }
  return flags;
}

}  // namespace velmora::dvbsub
