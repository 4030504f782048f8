// Pixel-data sub-blocks of one object field (ETSI EN 300 743, 7.2.5.1): code
// strings of 2, 4 or 8 bits per pixel, map tables and end-of-line codes,
// decoded line by line into a line buffer and drawn on the canvas.
#ifndef VELMORA_DVBSUB_PIXEL_DATA_H
#define VELMORA_DVBSUB_PIXEL_DATA_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "dvbsub/pixel_map.h"
#include "dvbsub/subtitle_canvas.h"
#include "dvbsub/subtitle_types.h"

namespace velmora::dvbsub {

// Where one object's lines go.
struct PixelBlockTarget {
  SubtitleCanvas* canvas = nullptr;
  // At least canvas width + 256 pixels; runs past that are dropped.
  uint32_t* lineBuffer = nullptr;
  int32_t lineCapacity = 0;
  int64_t baseRow = 0;  // page entry's vertical address + object's vertical position
  int64_t column = 0;   // page entry's horizontal address + object's horizontal position
  // An object shows only inside its region (ETSI EN 300 743, 7.2.3): pixels
  // per line and object lines that fit between its position and the region's
  // right and bottom edges.
  int64_t maxPixels = std::numeric_limits<int64_t>::max();
  int64_t maxLines = std::numeric_limits<int64_t>::max();
};

// Decodes one field's data[0, length): lines firstLine, firstLine + 2, ...
// Map-table sub-blocks replace entries of maps for the rest of the object.
void DecodePixelBlock(const uint8_t* data, size_t length, const ClutRecord& clut, MapTables& maps,
                      int firstLine, const PixelBlockTarget& target);

}  // namespace velmora::dvbsub

#endif
