// Region composition segment (ETSI EN 300 743, 7.2.3).
#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {
namespace {

// The fill code of the region's own depth.
uint8_t FillCode(const RegionRecord& region) {
  if (region.depth == 3) return region.pixelCode8;
  if (region.depth == 2) return region.pixelCode4;
  return region.pixelCode2;
}

}  // namespace

uint8_t CSubtitleDecoder::HandleRegionComposition(const uint8_t* data, int32_t length) {
  if (length < 10) return 0;
  const uint8_t regionId = data[0];
  int slot = -1;
  for (int i = 0; i < kRegionSlots && slot < 0; ++i) {
    if (regions_[i].inUse && regions_[i].regionId == regionId) slot = i;
  }
  if (slot < 0) {
    lastRegionSlot_ = (lastRegionSlot_ + 1) % kRegionSlots;
    slot = lastRegionSlot_;
  }
  RegionRecord& region = regions_[slot];

  // region_id 8, region_version_number 4, region_fill_flag 1, reserved 3,
  // region_width 16, region_height 16, region_level_of_compatibility 3,
  // region_depth 3, reserved 2, CLUT_id 8, region_8-bit_pixel_code 8,
  // region_4-bit_pixel-code 4, region_2-bit_pixel-code 2, reserved 2
  const bool taken = !region.inUse || region.regionId != regionId;
  const uint16_t oldWidth = region.width;
  const uint16_t oldHeight = region.height;
  region.inUse = true;
  region.regionId = regionId;
  region.version = static_cast<uint8_t>(data[1] >> 4);
  region.fillFlag = (data[1] & 0x08) != 0;
  region.width = static_cast<uint16_t>((data[2] << 8) | data[3]);
  region.height = static_cast<uint16_t>((data[4] << 8) | data[5]);
  region.levelOfCompatibility = static_cast<uint8_t>(data[6] >> 5);
  region.depth = static_cast<uint8_t>((data[6] >> 2) & 0x7);
  region.clutId = data[7];
  region.pixelCode8 = data[8];
  region.pixelCode4 = static_cast<uint8_t>(data[9] >> 4);
  region.pixelCode2 = static_cast<uint8_t>((data[9] >> 2) & 0x3);
  region.objectCount = 0;

  // object_id 16, object_type 2, object_provider_flag 2,
  // object_horizontal_position 12, reserved 4, object_vertical_position 12,
  // and for types 1 and 2 foreground_pixel_code 8, background_pixel_code 8.
  int32_t offset = 10;
  while (offset + 6 <= length && region.objectCount < kMaxRegionObjects) {
    RegionObject& object = region.objects[region.objectCount++];
    object.objectId = static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]);
    object.objectType = static_cast<uint8_t>(data[offset + 2] >> 6);
    object.providerFlag = static_cast<uint8_t>((data[offset + 2] >> 4) & 0x3);
    object.horizontalPosition =
        static_cast<uint16_t>(((data[offset + 2] & 0x0F) << 8) | data[offset + 3]);
    object.verticalPosition =
        static_cast<uint16_t>(((data[offset + 4] & 0x0F) << 8) | data[offset + 5]);
    offset += (object.objectType == 1 || object.objectType == 2) ? 8 : 6;
  }

  // The region's pixels stay from one display set to the next (cumulative
  // display construction, ETSI EN 300 743, 5.1): a composition without a
  // fill changes none of them. A fill sets every pixel to the fill code; the
  // colour is looked up when the page is shown, so a fill that comes before
  // its CLUT gets that CLUT's colour. A region new to its slot, or of a new
  // size, starts filled.
  RegionPixels& pixels = regionPixels_[slot];
  const bool resized =
      taken || !pixels.Holds() || region.width != oldWidth || region.height != oldHeight;
  if (resized) {
    const size_t needed = static_cast<size_t>(region.width) * region.height;
    size_t others = 0;
    for (int i = 0; i < kRegionSlots; ++i) {
      if (i != slot) others += regionPixels_[i].capacity;
    }
    if (needed > pixels.capacity && others + needed > kRegionPixelBudget) {
      // Buffers kept for slots of a past epoch give way first.
      for (int i = 0; i < kRegionSlots; ++i) {
        if (i != slot && !regions_[i].inUse) {
          others -= regionPixels_[i].capacity;
          regionPixels_[i].Release();
        }
      }
    }
    const size_t available = kRegionPixelBudget > others ? kRegionPixelBudget - others : 0;
    pixels.Resize(region.width, region.height, available);
  }
  if (resized || region.fillFlag) pixels.Fill(FillCode(region));
  composeNeeded_ = true;

  uint8_t result = 0;
  for (int k = 0; k < page_.regionCount; ++k) {
    const PageRegion& entry = page_.regions[k];
    if (entry.regionId != regionId) continue;
    FitPlacement(entry.horizontalAddress, entry.verticalAddress, region.width, region.height);
    if (region.objectCount == 0) result = PageChanged;
  }
  return result;
}

}  // namespace velmora::dvbsub
