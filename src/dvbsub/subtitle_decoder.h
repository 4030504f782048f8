// CSubtitleDecoder: decodes the DVB subtitling segments (ETSI EN 300 743) of
// one stream into its canvas.
#ifndef VELMORA_DVBSUB_SUBTITLE_DECODER_H
#define VELMORA_DVBSUB_SUBTITLE_DECODER_H

#include <cstdint>

#include "dvbsub/subtitle_canvas.h"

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
  // Forgets the page and its regions; every canvas pixel becomes transparent.
  void Reset();

  void SetGreyscale(bool on) { greyscale_ = on; }
  void SetContrastEnabled(bool on) { contrastEnabled_ = on; }
  void SetContrastLevel(uint8_t level) { contrastLevel_ = level; }
  void SetTrackDrawnArea(bool on) { trackDrawnArea_ = on; }

  const SubtitleCanvas& canvas() const { return canvas_; }
  SubtitleCanvas& canvas() { return canvas_; }

 private:
  SubtitleCanvas canvas_;
  bool greyscale_ = false;
  bool contrastEnabled_ = false;
  uint8_t contrastLevel_ = 128;
  bool trackDrawnArea_ = true;
};

}  // namespace velmora::dvbsub

#endif
