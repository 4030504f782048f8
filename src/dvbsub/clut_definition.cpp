#include "dvbsub/clut_definition.h"

#include <algorithm>

#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {
namespace {

uint32_t ToByte(double value) {
  return static_cast<uint32_t>(std::clamp(static_cast<int>(value), 0, 255));
}

}  // namespace

uint32_t ClutEntryPixel(uint8_t y, uint8_t cr, uint8_t cb, uint8_t t) {
  // A Y of 0 means transparent whatever T says. No other rule alters T: the
  // stream's transparency is taken as sent, so translucent entries stay
  // translucent.
  if (y == 0) t = 255;
  const double luma = 1.164 * (y - 16);
  const uint32_t red = ToByte(luma + 1.596 * (cr - 128));
  const uint32_t green = ToByte(luma - 0.813 * (cr - 128) - 0.391 * (cb - 128));
  const uint32_t blue = ToByte(luma + 2.018 * (cb - 128));
  const uint32_t alpha = 255u - t;
  return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

void CSubtitleDecoder::HandleClutDefinition(const uint8_t* data, int32_t length) {
  if (length < 2) return;
  // CLUT_id 8, CLUT_version_number 4, reserved 4
  const uint8_t clutId = data[0];
  const uint8_t version = static_cast<uint8_t>(data[1] >> 4);
  int slot = -1;
  for (int i = 0; i < kClutSlots && slot < 0; ++i) {
    if (cluts_[i].inUse && cluts_[i].clutId == clutId) slot = i;
  }
  if (slot < 0) {
    lastClutSlot_ = (lastClutSlot_ + 1) % kClutSlots;
    slot = lastClutSlot_;
  }
  ClutRecord& clut = cluts_[slot];
  if (clut.inUse && clut.version == version && clutDefinedInEpoch_[slot]) return;
  clutDefinedInEpoch_[slot] = true;
  if (!clut.inUse || clut.clutId != clutId) {
    // A CLUT new to its slot starts as the default tables (ETSI EN 300 743,
    // 10): entries it never defines keep their default colours.
    clut = defaultCluts_.tables;
  }
  clut.version = version;
  clut.clutId = clutId;
  clut.inUse = true;
  lastDefinedClut_ = slot;
  composeNeeded_ = true;

  // CLUT_entry_id 8, 2-bit/4-bit/8-bit_entry_CLUT_flag 1 each, reserved 4,
  // full_range_flag 1, then Y, Cr, Cb, T of 8 bits each (full range) or of
  // 6, 4, 4, 2 bits (reduced, the most significant bits).
  int32_t offset = 2;
  while (offset + 2 <= length) {
    const uint8_t entryId = data[offset];
    const uint8_t flags = data[offset + 1];
    const bool fullRange = (flags & 0x01) != 0;
    const int32_t entryLength = fullRange ? 6 : 4;
    if (offset + entryLength > length) break;
    uint8_t y, cr, cb, t;
    if (fullRange) {
      y = data[offset + 2];
      cr = data[offset + 3];
      cb = data[offset + 4];
      t = data[offset + 5];
    } else {
      const uint16_t packed = static_cast<uint16_t>((data[offset + 2] << 8) | data[offset + 3]);
      y = static_cast<uint8_t>(((packed >> 10) & 0x3F) << 2);
      cr = static_cast<uint8_t>(((packed >> 6) & 0x0F) << 4);
      cb = static_cast<uint8_t>(((packed >> 2) & 0x0F) << 4);
      t = static_cast<uint8_t>((packed & 0x03) << 6);
    }
    // Into every table the flags name that has room for the entry.
    const uint32_t pixel = ClutEntryPixel(y, cr, cb, t);
    if ((flags & 0x80) && entryId < clut.entries2.size()) clut.entries2[entryId] = pixel;
    if ((flags & 0x40) && entryId < clut.entries4.size()) clut.entries4[entryId] = pixel;
    if (flags & 0x20) clut.entries8[entryId] = pixel;
    offset += entryLength;
  }
}

}  // namespace velmora::dvbsub
