// The page as shown (ETSI EN 300 743, 5.1 and 7.2.2): the regions the current
// page composition lists, at its addresses, each with its CLUT as it stands
// now; a region the page does not list is kept but not shown.
#include <algorithm>
#include <cstring>

#include "dvbsub/code_visibility.h"
#include "dvbsub/pixel_map.h"
#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {
namespace {

// The colours of a region's codes by one CLUT table of size entries (a code
// takes the entry of its low bits). Tables of up to 16 entries (2- and 4-bit
// regions) also give the colours of two codes in one step.
class RowColours : public CodeVisibility {
 public:
  RowColours(const uint32_t* colours, int size)
      : CodeVisibility(colours, size),
        colours_(colours),
        mask_(static_cast<uint8_t>(size - 1)),
        paired_(size <= 16) {
    if (!paired_) return;
    for (int high = 0; high < size; ++high) {
      for (int low = 0; low < size; ++low) {
        pairs_[low | (high << 4)][0] = colours[low];
        pairs_[low | (high << 4)][1] = colours[high];
      }
    }
  }

  void Colour(const uint8_t* codes, int32_t count, uint32_t* out) const {
    int32_t i = 0;
    if (paired_) {
      for (; i + 1 < count; i += 2) {
        const int pair = (codes[i] & mask_) | ((codes[i + 1] & mask_) << 4);
        std::memcpy(out + i, pairs_[pair], sizeof pairs_[0]);
      }
    }
    for (; i < count; ++i) out[i] = colours_[codes[i] & mask_];
  }

 private:
  const uint32_t* colours_;
  const uint8_t mask_;
  const bool paired_;
  uint32_t pairs_[256][2];
};

}  // namespace

void CSubtitleDecoder::Compose() {
  if (!composeNeeded_) return;
  composeNeeded_ = false;
  indexedShown_ = indexedMode_ && ComposeIndexed();
  if (indexedShown_) return;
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

int CSubtitleDecoder::ShownSlot(const PageRegion& entry) const {
  for (int i = 0; i < kRegionSlots; ++i) {
    if (!regions_[i].inUse || regions_[i].regionId != entry.regionId) continue;
    return regionPixels_[i].Holds() ? i : -1;
  }
  return -1;
}

const uint32_t* CSubtitleDecoder::RegionTable(const RegionRecord& region, int* size) const {
  int bits;
  if (region.depth == 1) {
    bits = 2;
  } else if (region.depth == 2) {
    bits = 4;
  } else if (region.depth == 3) {
    bits = 8;
  } else {
    return nullptr;
  }
  // The table of the region's depth in its CLUT; a region whose CLUT never
  // came takes the one defined last, or the default tables.
  const ClutRecord* clut = FindClut(region.clutId);
  if (clut == nullptr && lastDefinedClut_ >= 0) clut = &cluts_[lastDefinedClut_];
  if (clut == nullptr) clut = &defaultCluts_.tables;
  return ClutTable(*clut, bits, size);
}

void CSubtitleDecoder::ComposeRegion(const RegionRecord& region, const RegionPixels& pixels,
                                     const PageRegion& entry) {
  if (!pixels.Holds()) return;
  int size = 0;
  const uint32_t* colours = RegionTable(region, &size);
  if (colours == nullptr) return;
  FitPlacement(entry.horizontalAddress, entry.verticalAddress, pixels.width, pixels.height);

  const RowColours lookup(colours, size);
  const int32_t count = std::min<int32_t>(pixels.width, static_cast<int32_t>(colourLine_.size()));
  for (int32_t r = 0; r < pixels.height; ++r) {
    const uint8_t* codes = pixels.Row(r);
    // Transparent ends are left as the clear made them: only the codes from
    // the first visible pixel to the last are looked up.
    const int32_t first = lookup.FirstVisible(codes, count);
    if (first == count) continue;
    const int32_t last = lookup.LastVisible(codes, first, count);
    const int32_t length = last - first + 1;
    const int64_t row = static_cast<int64_t>(entry.verticalAddress) + r;
    const int64_t column = static_cast<int64_t>(entry.horizontalAddress) + first;
    // Coloured straight into the canvas unless an option alters the colours.
    int32_t begin = 0, end = 0;
    if (uint32_t* line = canvas_.LineToPaint(length, row, column, &begin, &end)) {
      lookup.Colour(codes + first + begin, end - begin, line + begin);
      continue;
    }
    lookup.Colour(codes + first, length, colourLine_.data());
    canvas_.DrawLine(colourLine_.data(), length, row, column);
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
