/*
 * Maps aspect_ratio_idc to a width and height ratio through a constant table.
 */
#include "es/sar_table.h"

namespace velmora::es {

namespace {

struct Ratio {
  int32_t x;
  int32_t y;
};

// Indexed by aspect_ratio_idc - 1.
constexpr Ratio kTableE1[16] = {
    {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},  {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1},
};

}  // namespace

bool LookUpSampleAspectRatio(uint32_t aspectRatioIdc, int32_t& x, int32_t& y) {
  // Code 0 must be refused before the subtraction, which would wrap. Code 14 reads index 13, which
  // is 4:3.
  if (aspectRatioIdc < 1 || aspectRatioIdc > 16) return false;
  x = kTableE1[aspectRatioIdc - 1].x;
  y = kTableE1[aspectRatioIdc - 1].y;
  return true;
}

}  // namespace velmora::es
