/*
 * Builds the default colour tables by formula, taking each colour from the bits of its index and
 * packing it with alpha in the top byte. The constructor fills all three tables of one record,
 * which HandleClutDefinition copies whole into a slot that takes a new CLUT.
 */
#include "dvbsub/default_cluts.h"

namespace velmora::dvbsub {
namespace {

constexpr uint32_t Pixel(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

constexpr uint32_t Bit(int index, int bit) { return (index >> bit) & 1; }

void FillClut4(ClutRecord& clut) {
  clut.entries2[0] = 0;
  clut.entries2[1] = Pixel(255, 255, 255, 255);
  clut.entries2[2] = Pixel(0, 0, 0, 255);
  clut.entries2[3] = Pixel(128, 128, 128, 255);
}

void FillClut16(ClutRecord& clut) {
  clut.entries4[0] = 0;
  for (int i = 1; i < 16; ++i) {
    // Entries 1 to 7 are full strength, 8 to 15 half: 9 gives red 128, and 8, with no colour bit
    // set, opaque black.
    const uint32_t level = i < 8 ? 255 : 128;
    clut.entries4[i] = Pixel(level * Bit(i, 0), level * Bit(i, 1), level * Bit(i, 2), 255);
  }
}

// 255 = 100 %, 170 = 66.7 %, 127 = 50 %, 85 = 33.3 %, 43 = 16.7 %.
void FillClut256(ClutRecord& clut) {
  for (int i = 0; i < 256; ++i) {
    const uint32_t b0 = Bit(i, 0), b1 = Bit(i, 1), b2 = Bit(i, 2), b4 = Bit(i, 4), b5 = Bit(i, 5),
                   b6 = Bit(i, 6);
    const bool high = Bit(i, 7) != 0;
    const bool half = Bit(i, 3) != 0;
    uint32_t pixel;
    // Entries 1 to 7 are full colours at alpha 64; only entry 0 is fully transparent.
    if (!high && !half && (i & 0x70) == 0) {
      pixel = i == 0 ? 0 : Pixel(255 * b0, 255 * b1, 255 * b2, 64);
    } else if (!high) {
      // Bits 4 to 6 weigh twice bits 0 to 2: index 0x11 gives red 85 * 3 = 255.
      pixel = Pixel(85 * (2 * b4 + b0), 85 * (2 * b5 + b1), 85 * (2 * b6 + b2), half ? 128 : 255);
    } else if (!half) {
      pixel = Pixel(127 + 43 * b0 + 85 * b4, 127 + 43 * b1 + 85 * b5, 127 + 43 * b2 + 85 * b6, 255);
    } else {
      pixel = Pixel(43 * b0 + 85 * b4, 43 * b1 + 85 * b5, 43 * b2 + 85 * b6, 255);
    }
    clut.entries8[i] = pixel;
  }
}

}  // namespace

DefaultCluts::DefaultCluts() {
  tables.inUse = true;
  FillClut4(tables);
  FillClut16(tables);
  FillClut256(tables);
}

}  // namespace velmora::dvbsub
