/*
 * Turns a pixel code of one depth into an index for a CLUT of 4, 16 or 256 entries, widening
 * through the object's map tables and narrowing by bit tests.
 */
#include "dvbsub/pixel_map.h"

namespace velmora::dvbsub {

uint8_t ClutIndexFor2Bit(uint8_t code, uint16_t clutSize, const MapTables& maps) {
  code &= 0x3;
  if (clutSize == 16) return maps.map2To4[code];
  if (clutSize == 256) return maps.map2To8[code];
  return code;
}

uint8_t ClutIndexFor4Bit(uint8_t code, uint16_t clutSize, const MapTables& maps) {
  code &= 0xF;
  if (clutSize == 4) {
    // The top bit becomes bit 1 and any lower set bit gives bit 0: 0x8 gives 2, 0x5 gives 1, 0x9
    // gives 3.
    return static_cast<uint8_t>(((code >> 3) << 1) | ((code & 0x7) != 0 ? 1 : 0));
  }
  if (clutSize == 256) return maps.map4To8[code];
  return code;
}

uint8_t ClutIndexFor8Bit(uint8_t code, uint16_t clutSize) {
  if (clutSize == 4) {
    // Bits 0 to 3 do not count: 0x0F gives 0, 0x90 gives 3.
    return static_cast<uint8_t>(((code >> 7) << 1) | ((code & 0x70) != 0 ? 1 : 0));
  }
  if (clutSize == 16) return static_cast<uint8_t>(code >> 4);
  return code;
}

const uint32_t* ClutTable(const ClutRecord& clut, int bits, int* size) {
  if (bits == 2) {
    *size = static_cast<int>(clut.entries2.size());
    return clut.entries2.data();
  }
  if (bits == 4) {
    *size = static_cast<int>(clut.entries4.size());
    return clut.entries4.data();
  }
  *size = static_cast<int>(clut.entries8.size());
  return clut.entries8.data();
}

}  // namespace velmora::dvbsub
