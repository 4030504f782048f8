// CSubtitleDecoder: decodes the DVB subtitling segments (ETSI EN 300 743) of
// one stream into its canvas. State lives in fixed tables: 16 page regions,
// 16 region slots of up to 50 objects, each with its pixel codes, 16 CLUT
// slots; full tables reuse their slots in turn. Regions and objects draw
// pixel codes into the regions; the canvas shows the regions the current page
// lists, with the colours of their CLUTs as they stand when it is read.
// Nothing is read beyond a segment's data or the bytes the caller says are
// readable.
#ifndef VELMORA_DVBSUB_SUBTITLE_DECODER_H
#define VELMORA_DVBSUB_SUBTITLE_DECODER_H

#include <array>
#include <cstdint>

#include "dvbsub/default_cluts.h"
#include "dvbsub/indexed_canvas.h"
#include "dvbsub/region_pixels.h"
#include "dvbsub/subtitle_canvas.h"
#include "dvbsub/subtitle_types.h"

namespace velmora::dvbsub {

enum SegmentResult : uint8_t {
  EndOfDisplaySet = 1,
  ObjectProcessed = 2,
  PageUnchanged = 4,
  PageChanged = 8,
  NotSubtitleData = 16,
};

class CSubtitleDecoder {
 public:
  CSubtitleDecoder();
  // False when the canvas could not be allocated.
  bool Valid() const { return canvas_.Valid(); }

  // Handles the segment at segment (its sync byte) of which available bytes
  // are readable. Sets *totalLength to segment_length + 6 first. Writes the
  // page time-out to *pageTimeout when it handles a page composition.
  uint8_t ProcessSegment(const uint8_t* segment, int32_t available, int32_t* totalLength,
                         uint16_t compositionPageId, uint16_t ancillaryPageId,
                         uint8_t* pageTimeout);
  // Counts the segments ProcessSegment took as of the selected pages; a PES
  // packet that did not move it holds nothing for this stream.
  uint32_t PageSegmentCount() const { return pageSegments_; }
  // Forgets the page and its regions; every canvas pixel becomes transparent.
  // CLUTs, display values, canvas size and options stay.
  void Reset();

  void SetGreyscale(bool on) {
    canvas_.SetGreyscale(on);
    composeNeeded_ = true;
  }
  void SetContrastEnabled(bool on) {
    canvas_.SetContrastEnabled(on);
    composeNeeded_ = true;
  }
  void SetContrastLevel(uint8_t level) {
    canvas_.SetContrastLevel(level);
    composeNeeded_ = true;
  }
  // The canvas is composed whole from the page's regions; the drawn-area
  // clears this option steered are gone, and it is kept for hosts only.
  void SetTrackDrawnArea(bool on) { canvas_.SetTrackDrawnArea(on); }

  // The page as the segments so far make it.
  SubtitleCanvas& canvas() {
    Compose();
    return canvas_;
  }

  // On: pages are composed into the indexed canvas, and into the BGRA one
  // only when their regions' colours do not fit one palette.
  void SetIndexed(bool on) {
    indexedMode_ = on;
    composeNeeded_ = true;
  }
  bool indexedMode() const { return indexedMode_; }
  // Whether the page composed last is in the indexed canvas (else in the
  // BGRA one); composes first when segments changed it.
  bool IndexedShown() {
    Compose();
    return indexedShown_;
  }
  const IndexedCanvas& indexedCanvas() const { return indexed_; }

 private:
  // Each takes the segment data after the 6-byte header.
  uint8_t HandlePageComposition(const uint8_t* data, int32_t length, uint8_t* pageTimeout);
  uint8_t HandleRegionComposition(const uint8_t* data, int32_t length);
  void HandleClutDefinition(const uint8_t* data, int32_t length);
  void HandleDisplayDefinition(const uint8_t* data, int32_t length);
  bool DecodeObjectData(const uint8_t* data, int32_t length);

  // Paints the listed regions on the canvas when segments changed them.
  void Compose();
  void ComposeRegion(const RegionRecord& region, const RegionPixels& pixels,
                     const PageRegion& entry);
  // The region's CLUT table and its size; null for a depth that has none.
  const uint32_t* RegionTable(const RegionRecord& region, int* size) const;
  // The listed region of a page entry that holds codes, or -1.
  int ShownSlot(const PageRegion& entry) const;
  // The indexed form of Compose (indexed_page.cpp): false, with nothing
  // drawn, when the regions' colours do not fit one palette.
  bool ComposeIndexed();
  bool MapRegionCodes(const RegionRecord& region, const RegionPixels& pixels,
                      std::array<uint8_t, 256>& map, bool usedOnly);
  bool PlaceRegionTables();
  // Forget every region, every CLUT (a new epoch).
  void ReleaseRegions();
  void ReleaseCluts();
  const ClutRecord* FindClut(uint8_t clutId) const;
  // Without a display definition, grows the canvas to the smallest common
  // screen size that holds a region placed at (x, y) of width by height.
  void FitPlacement(int64_t x, int64_t y, int64_t width, int64_t height);

  SubtitleCanvas canvas_;
  IndexedCanvas indexed_;
  bool indexedMode_ = false;
  bool indexedShown_ = false;
  // Per page entry: the palette index of its table's first entry, its codes
  // taking consecutive entries; or -1 and the palette index of each code.
  std::array<int16_t, kMaxPageRegions> tableBases_{};
  std::array<std::array<uint8_t, 256>, kMaxPageRegions> codeMaps_{};
  PageState page_;
  bool pageSeen_ = false;  // page_.version holds a received version
  bool composeNeeded_ = true;
  std::array<RegionRecord, kRegionSlots> regions_{};
  std::array<RegionPixels, kRegionSlots> regionPixels_{};
  int32_t lastRegionSlot_ = -1;
  std::array<ClutRecord, kClutSlots> cluts_{};
  int32_t lastClutSlot_ = -1;
  int32_t lastDefinedClut_ = -1;  // slot index, -1 before the first definition
  // Slots defined since the last acquisition point or mode change; only
  // those compare versions, so each epoch takes a CLUT's first definition.
  std::array<bool, kClutSlots> clutDefinedInEpoch_{};
  bool displayDefinitionSeen_ = false;
  uint32_t pageSegments_ = 0;
  DefaultCluts defaultCluts_;
  DisplayGeometry geometry_;
  // One line of an object: room for the widest canvas plus the longest run;
  // and one line of colours for the canvas.
  std::array<uint8_t, SubtitleCanvas::kMaxWidth + 256> codeLine_{};
  std::array<uint32_t, SubtitleCanvas::kMaxWidth> colourLine_{};
};

}  // namespace velmora::dvbsub

#endif
