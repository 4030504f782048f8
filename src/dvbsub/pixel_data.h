// Pixel-data sub-blocks of one object field (ETSI EN 300 743, 7.2.5.1): code
// strings of 2, 4 or 8 bits per pixel, map tables and end-of-line codes,
// decoded line by line into a line buffer and written into the pixel codes
// of the object's region.
#ifndef VELMORA_DVBSUB_PIXEL_DATA_H
#define VELMORA_DVBSUB_PIXEL_DATA_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "dvbsub/pixel_map.h"
#include "dvbsub/subtitle_canvas.h"
#include "dvbsub/subtitle_types.h"

namespace velmora::dvbsub {

// Where one object's lines go: the region's pixel codes, one byte each,
// rows of regionWidth.
struct PixelBlockTarget {
  uint8_t* region = nullptr;
  int64_t regionWidth = 0;
  // Codes of a line go to a line buffer of at least lineLimit + 256 bytes;
  // runs past that are dropped, and a string stops at lineLimit pixels (the
  // canvas width).
  uint8_t* lineBuffer = nullptr;
  int32_t lineCapacity = 0;
  int64_t lineLimit = 0;
  int64_t row = 0;     // object's vertical position in the region
  int64_t column = 0;  // object's horizontal position in the region
  // An object shows only inside its region (ETSI EN 300 743, 7.2.3): pixels
  // per line and object lines that fit between its position and the region's
  // right and bottom edges.
  int64_t maxPixels = std::numeric_limits<int64_t>::max();
  int64_t maxLines = std::numeric_limits<int64_t>::max();
};

// Decodes one field's data[0, length): lines firstLine, firstLine + 2, ...
// Codes become codes of the region's depth (regionTableSize 4, 16 or 256
// entries) by the map tables and reductions of ETSI EN 300 743, 9 and 10.4
// to 10.6; map-table sub-blocks replace entries of maps for the rest of the
// object.
void DecodePixelBlock(const uint8_t* data, size_t length, uint16_t regionTableSize, MapTables& maps,
                      int firstLine, const PixelBlockTarget& target);

}  // namespace velmora::dvbsub

#endif
