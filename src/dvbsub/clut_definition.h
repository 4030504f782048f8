// CLUT definition entries (ETSI EN 300 743, 7.2.4) turned into canvas pixels.
#ifndef VELMORA_DVBSUB_CLUT_DEFINITION_H
#define VELMORA_DVBSUB_CLUT_DEFINITION_H

#include <cstdint>

namespace velmora::dvbsub {

// Y, Cr, Cb, T as 8-bit values (reduced entries already widened) to a pixel:
// ITU-R BT.601 limited range, each colour truncated then clamped to 0..255,
// alpha 255 - T; Y = 0 is fully transparent.
uint32_t ClutEntryPixel(uint8_t y, uint8_t cr, uint8_t cb, uint8_t t);

}  // namespace velmora::dvbsub

#endif
