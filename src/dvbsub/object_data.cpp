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

  const RegionRecord* region = nullptr;
  for (const RegionRecord& candidate : regions_) {
    if (!candidate.inUse) continue;
    for (int i = 0; i < candidate.objectCount; ++i) {
      if (candidate.objects[i].objectId == objectId) region = &candidate;
    }
  }
  if (region == nullptr) return false;
  const PageRegion* entry = nullptr;
  for (int k = 0; k < page_.regionCount && entry == nullptr; ++k) {
    if (page_.regions[k].regionId == region->regionId) entry = &page_.regions[k];
  }
  if (entry == nullptr) return false;
  const ClutRecord* clut = FindClut(region->clutId);
  if (clut == nullptr && lastDefinedClut_ >= 0) clut = &cluts_[lastDefinedClut_];
  if (clut == nullptr) clut = defaultCluts_.ForDepth(region->depth);
  if (clut == nullptr) return false;
  // A page may move a region without sending it again.
  FitPlacement(entry->horizontalAddress, entry->verticalAddress, region->width, region->height);

  // Data blocks are cut at the segment's end.
  const int32_t topStart = 7;
  const int32_t topEnd = std::min(topStart + topLength, length);
  const int32_t bottomEnd = std::min(topEnd + bottomLength, length);
  const uint8_t* top = data + topStart;
  const size_t topSize = static_cast<size_t>(topEnd - topStart);
  const uint8_t* bottom = bottomLength == 0 ? top : data + topEnd;
  const size_t bottomSize = bottomLength == 0 ? topSize : static_cast<size_t>(bottomEnd - topEnd);

  for (int i = 0; i < region->objectCount; ++i) {
    const RegionObject& object = region->objects[i];
    if (object.objectId != objectId) continue;
    PixelBlockTarget target;
    target.canvas = &canvas_;
    target.lineBuffer = lineBuffer_.data();
    target.lineCapacity =
        std::min<int32_t>(static_cast<int32_t>(lineBuffer_.size()), canvas_.width() + 256);
    target.baseRow = static_cast<int64_t>(entry->verticalAddress) + object.verticalPosition;
    target.column = static_cast<int64_t>(entry->horizontalAddress) + object.horizontalPosition;
    target.maxPixels = static_cast<int64_t>(region->width) - object.horizontalPosition;
    target.maxLines = static_cast<int64_t>(region->height) - object.verticalPosition;
    // Map tables hold for the rest of the object's data: from the top field
    // into the bottom field. Data decoded again from its start (a second
    // position, or the top field standing in for the bottom) starts again
    // from the default maps, so every copy looks the same.
    MapTables maps;
    DecodePixelBlock(top, topSize, *clut, maps, 0, target);
    if (bottomLength == 0) maps = MapTables{};
    DecodePixelBlock(bottom, bottomSize, *clut, maps, 1, target);
    canvas_.MarkNotClean();
  }
  return true;
}

}  // namespace velmora::dvbsub
