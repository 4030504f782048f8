// The page as shown (ETSI EN 300 743, 5.1 and 7.2.2): the regions the current
// page composition lists, at its addresses, each with its CLUT as it stands
// now; a region the page does not list is kept but not shown.
#include <algorithm>

#include "dvbsub/pixel_map.h"
#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {

void CSubtitleDecoder::Compose() {
  if (!composeNeeded_) return;
  composeNeeded_ = false;
  canvas_.ClearAll();
  for (int k = 0; k < page_.regionCount; ++k) {
    const PageRegion& entry = page_.regions[k];
    for (int i = 0; i < kRegionSlots; ++i) {
      if (!regions_[i].inUse || regions_[i].regionId != entry.regionId) continue;
      ComposeRegion(regions_[i], regionPixels_[i], entry);
      break;
    }
  }
}

void CSubtitleDecoder::ComposeRegion(const RegionRecord& region, const RegionPixels& pixels,
                                     const PageRegion& entry) {
  if (!pixels.Holds()) return;
  int bits;
  if (region.depth == 1) {
    bits = 2;
  } else if (region.depth == 2) {
    bits = 4;
  } else if (region.depth == 3) {
    bits = 8;
  } else {
    return;
  }
  // The table of the region's depth in its CLUT; a region whose CLUT never
  // came takes the one defined last, or the default tables.
  const ClutRecord* clut = FindClut(region.clutId);
  if (clut == nullptr && lastDefinedClut_ >= 0) clut = &cluts_[lastDefinedClut_];
  if (clut == nullptr) clut = &defaultCluts_.tables;
  FitPlacement(entry.horizontalAddress, entry.verticalAddress, pixels.width, pixels.height);

  int size = 0;
  const uint32_t* colours = ClutTable(*clut, bits, &size);
  const auto mask = static_cast<uint8_t>(size - 1);
  const int32_t count = std::min<int32_t>(pixels.width, static_cast<int32_t>(colourLine_.size()));
  for (int32_t r = 0; r < pixels.height; ++r) {
    const uint8_t* codes = pixels.Row(r);
    int32_t first = 0;
    int32_t last = -1;
    for (int32_t c = 0; c < count; ++c) {
      const uint32_t colour = colours[codes[c] & mask];
      colourLine_[c] = colour;
      if ((colour & 0xFF000000u) != 0) {
        if (last < 0) first = c;
        last = c;
      }
    }
    // Transparent ends are left as the clear made them.
    if (last < 0) continue;
    canvas_.DrawLine(colourLine_.data() + first, last - first + 1,
                     static_cast<int64_t>(entry.verticalAddress) + r,
                     static_cast<int64_t>(entry.horizontalAddress) + first);
  }
}

void CSubtitleDecoder::ReleaseRegions() {
  for (RegionRecord& region : regions_) region = RegionRecord{};
  composeNeeded_ = true;
}

void CSubtitleDecoder::ReleaseCluts() {
  for (ClutRecord& clut : cluts_) clut.inUse = false;
  lastDefinedClut_ = -1;
  composeNeeded_ = true;
}

}  // namespace velmora::dvbsub
