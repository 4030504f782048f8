// From pixel codes of 2, 4 or 8 bits to CLUT entry indices (ETSI EN 300 743,
// 9.1 to 9.3 reductions and 10.4 to 10.6 map tables).
#ifndef VELMORA_DVBSUB_PIXEL_MAP_H
#define VELMORA_DVBSUB_PIXEL_MAP_H

#include <array>
#include <cstdint>

#include "dvbsub/subtitle_types.h"

namespace velmora::dvbsub {

// The map tables in force while one object is decoded. Default-constructed
// they hold the default tables; map-table sub-blocks replace them.
struct MapTables {
  std::array<uint8_t, 4> map2To4{0x0, 0x7, 0x8, 0xF};
  std::array<uint8_t, 4> map2To8{0x00, 0x77, 0x88, 0xFF};
  std::array<uint8_t, 16> map4To8{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
};

uint8_t ClutIndexFor2Bit(uint8_t code, uint16_t clutSize, const MapTables& maps);
uint8_t ClutIndexFor4Bit(uint8_t code, uint16_t clutSize, const MapTables& maps);
uint8_t ClutIndexFor8Bit(uint8_t code, uint16_t clutSize);

// The table of clut that shows a region of codes of this many bits (2, 4, 8)
// and its size.
const uint32_t* ClutTable(const ClutRecord& clut, int bits, int* size);

}  // namespace velmora::dvbsub

#endif
