// The page as palette indices: the regions Compose would paint, each code
// through the palette entry of the colour its CLUT gives it (the options
// applied), so that every pixel's colour is the one the BGRA canvas holds.
#include <algorithm>

#include "dvbsub/code_visibility.h"
#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {

// usedOnly: only the codes the region holds take an entry, for a region
// whose full table (an 8-bit one) would not fit beside the others.
bool CSubtitleDecoder::MapRegionCodes(const RegionRecord& region, const RegionPixels& pixels,
                                      std::array<uint8_t, 256>& map, bool usedOnly) {
  int size = 0;
  const uint32_t* colours = RegionTable(region, &size);
  if (colours == nullptr) return true;  // not drawn
  const int mask = size - 1;
  std::array<bool, 256> used{};
  if (usedOnly) {
    const size_t count = static_cast<size_t>(pixels.width) * pixels.height;
    const uint8_t* codes = pixels.codes.get();
    for (size_t i = 0; i < count; ++i) used[codes[i] & mask] = true;
  }
  std::array<uint8_t, 256> entries{};
  for (int code = 0; code < size; ++code) {
    if (usedOnly && !used[code]) continue;
    const int index = indexed_.IndexOf(canvas_.Shown(colours[code]));
    if (index < 0) return false;
    entries[code] = static_cast<uint8_t>(index);
  }
  for (int code = 0; code < 256; ++code) map[code] = entries[code & mask];
  return true;
}

// Each table the page's regions use as one run of palette entries, so that
// a code's index is the code plus the run's start: no look-up per pixel.
// False when the runs do not fit.
bool CSubtitleDecoder::PlaceRegionTables() {
  const uint32_t* placed[kMaxPageRegions] = {};
  int16_t bases[kMaxPageRegions] = {};
  int placedCount = 0;
  uint32_t shown[256];
  for (int k = 0; k < page_.regionCount; ++k) {
    tableBases_[k] = -1;
    const int slot = ShownSlot(page_.regions[k]);
    if (slot < 0) continue;
    int size = 0;
    const uint32_t* colours = RegionTable(regions_[slot], &size);
    if (colours == nullptr) continue;
    int p = 0;
    while (p < placedCount && placed[p] != colours) ++p;
    if (p == placedCount) {
      for (int code = 0; code < size; ++code) shown[code] = canvas_.Shown(colours[code]);
      const int base = indexed_.Append(shown, size);
      if (base < 0) return false;
      placed[placedCount] = colours;
      bases[placedCount++] = static_cast<int16_t>(base);
    }
    tableBases_[k] = bases[p];
  }
  return true;
}

bool CSubtitleDecoder::ComposeIndexed() {
  if (!indexed_.Match(canvas_.width(), canvas_.height())) return false;
  // The palette first: nothing is drawn unless every region's colours fit.
  // Whole tables in runs when they fit; else each distinct colour once, of
  // whole tables, then only of the codes the regions hold.
  indexed_.ClearAll();
  bool fits = PlaceRegionTables();
  for (int attempt = 0; attempt < 2 && !fits; ++attempt) {
    indexed_.ClearAll();
    fits = true;
    for (int k = 0; k < page_.regionCount && fits; ++k) {
      tableBases_[k] = -1;
      const int slot = ShownSlot(page_.regions[k]);
      if (slot < 0) continue;
      fits = MapRegionCodes(regions_[slot], regionPixels_[slot], codeMaps_[k], attempt == 1);
    }
  }
  if (!fits) {
    indexed_.ClearAll();
    return false;
  }
  for (int k = 0; k < page_.regionCount; ++k) {
    const PageRegion& entry = page_.regions[k];
    const int slot = ShownSlot(entry);
    if (slot < 0) continue;
    const RegionPixels& pixels = regionPixels_[slot];
    int size = 0;
    const uint32_t* colours = RegionTable(regions_[slot], &size);
    if (colours == nullptr) continue;
    // As Compose grows the BGRA canvas region by region, so the indexed one
    // follows, clipping each region as Compose does.
    FitPlacement(entry.horizontalAddress, entry.verticalAddress, pixels.width, pixels.height);
    if (!indexed_.Match(canvas_.width(), canvas_.height())) return false;
    const CodeVisibility visibility(colours, size);
    const std::array<uint8_t, 256>& map = codeMaps_[k];
    const int base = tableBases_[k];
    const auto mask = static_cast<uint8_t>(size - 1);
    const int32_t count = std::min<int32_t>(pixels.width, SubtitleCanvas::kMaxWidth);
    for (int32_t r = 0; r < pixels.height; ++r) {
      const uint8_t* codes = pixels.Row(r);
      const int32_t first = visibility.FirstVisible(codes, count);
      if (first == count) continue;
      const int32_t last = visibility.LastVisible(codes, first, count);
      const int64_t row = static_cast<int64_t>(entry.verticalAddress) + r;
      const int64_t column = static_cast<int64_t>(entry.horizontalAddress) + first;
      int32_t begin = 0, end = 0;
      uint8_t* line = indexed_.LineToPaint(last - first + 1, row, column, canvas_.offsetX(),
                                           canvas_.offsetY(), &begin, &end);
      if (line == nullptr) continue;
      // Copies the stores cannot alias (they are bytes): the loops vectorise.
      const uint8_t* const from = codes + first + begin;
      const int32_t length = end - begin;
      uint8_t* const to = line + begin;
      if (base >= 0) {
        const auto offset = static_cast<uint8_t>(base);
        for (int32_t i = 0; i < length; ++i)
          to[i] = static_cast<uint8_t>((from[i] & mask) + offset);
      } else {
        for (int32_t i = 0; i < length; ++i) to[i] = map[from[i]];
      }
    }
  }
  return true;
}

}  // namespace velmora::dvbsub
