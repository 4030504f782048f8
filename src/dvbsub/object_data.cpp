// Object data segment (ETSI EN 300 743, 7.2.5), pixel-coded objects.
#include <algorithm>

#include "dvbsub/pixel_data.h"
#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {

bool CSubtitleDecoder::DecodeObjectData(const uint8_t* data, int32_t length) {
  if (length < 3) return false;
  // object_id 16, object_version_number 4, object_coding_method 2,
  // non_modifying_colour_flag 1, reserved 1,
  // top_field_data_block_length 16, bottom_field_data_block_length 16
  const uint16_t objectId = static_cast<uint16_t>((data[0] << 8) | data[1]);
  if (((data[2] >> 2) & 0x3) != 0) return true;  // not pixel-coded: nothing to draw
  if (length < 7) return false;
  const int32_t topLength = (data[3] << 8) | data[4];
  const int32_t bottomLength = (data[5] << 8) | data[6];

  int slot = -1;
  for (int i = 0; i < kRegionSlots; ++i) {
    const RegionRecord& candidate = regions_[i];
    if (!candidate.inUse) continue;
    for (int k = 0; k < candidate.objectCount; ++k) {
      if (candidate.objects[k].objectId == objectId) slot = i;
    }
  }
  if (slot < 0) return false;
  const RegionRecord& region = regions_[slot];
  RegionPixels& pixels = regionPixels_[slot];
  // The region's codes are of its own depth, whatever CLUT shows them later.
  uint16_t tableSize;
  if (region.depth == 1) {
    tableSize = 4;
  } else if (region.depth == 2) {
    tableSize = 16;
  } else if (region.depth == 3) {
    tableSize = 256;
  } else {
    return false;
  }
  if (!pixels.Holds()) return true;  // a region too large to hold: nothing to draw into

  // Data blocks are cut at the segment's end.
  const int32_t topStart = 7;
  const int32_t topEnd = std::min(topStart + topLength, length);
  const int32_t bottomEnd = std::min(topEnd + bottomLength, length);
  const uint8_t* top = data + topStart;
  const size_t topSize = static_cast<size_t>(topEnd - topStart);
  const uint8_t* bottom = bottomLength == 0 ? top : data + topEnd;
  const size_t bottomSize = bottomLength == 0 ? topSize : static_cast<size_t>(bottomEnd - topEnd);

  // A code string stops at the canvas width, as no line can show more.
  const int32_t lineLimit = canvas_.width();
  for (int i = 0; i < region.objectCount; ++i) {
    const RegionObject& object = region.objects[i];
    if (object.objectId != objectId) continue;
    PixelBlockTarget target;
    target.region = pixels.codes.get();
    target.regionWidth = pixels.width;
    target.lineBuffer = codeLine_.data();
    target.lineCapacity = static_cast<int32_t>(codeLine_.size());
    target.lineLimit = std::min<int32_t>(lineLimit, static_cast<int32_t>(codeLine_.size()) - 256);
    target.row = object.verticalPosition;
    target.column = object.horizontalPosition;
    target.maxPixels = static_cast<int64_t>(pixels.width) - object.horizontalPosition;
    target.maxLines = static_cast<int64_t>(pixels.height) - object.verticalPosition;
    // Map tables hold for the rest of the object's data: from the top field
    // into the bottom field. Data decoded again from its start (a second
    // position, or the top field standing in for the bottom) starts again
    // from the default maps, so every copy looks the same.
    MapTables maps;
    DecodePixelBlock(top, topSize, tableSize, maps, 0, target);
    if (bottomLength == 0) maps = MapTables{};
    DecodePixelBlock(bottom, bottomSize, tableSize, maps, 1, target);
  }
  composeNeeded_ = true;
  return true;
}

}  // namespace velmora::dvbsub
