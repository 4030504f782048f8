// A copy of the visible part of a subtitle canvas: the bounding box of the
// pixels with non-zero alpha, in the canvas's BGRA byte order.
#ifndef VELMORA_TOOLS_SUBTITLE_IMAGE_H
#define VELMORA_TOOLS_SUBTITLE_IMAGE_H

#include <cstdint>
#include <limits>
#include <vector>

namespace velmora::cli {

struct SubtitleImage {
  int32_t x = 0;  // position on the canvas
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t canvasWidth = 0;
  int32_t canvasHeight = 0;
  std::vector<uint8_t> bgra;  // width * height * 4 bytes, rows top first

  bool operator==(const SubtitleImage& other) const = default;
};

// Canvas pixels, ends exclusive; cut to the canvas where used. The default
// is the whole canvas.
struct CanvasArea {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = std::numeric_limits<int32_t>::max();
  int32_t bottom = std::numeric_limits<int32_t>::max();
};

// Copies the visible bounding box of a canvas (stride width * 4), looking only
// inside within: the caller vouches that every pixel outside it is
// transparent (the library's GetVisibleArea). Answers false, leaving image
// empty, when no pixel is visible or the canvas is unusable. The memory of
// image.bgra is reused.
bool CropVisible(const uint8_t* canvas, int32_t width, int32_t height, const CanvasArea& within,
                 SubtitleImage& image);
inline bool CropVisible(const uint8_t* canvas, int32_t width, int32_t height,
                        SubtitleImage& image) {
  return CropVisible(canvas, width, height, CanvasArea{}, image);
}

}  // namespace velmora::cli

#endif
