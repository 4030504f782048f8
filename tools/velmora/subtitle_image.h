// A copy of the visible part of a subtitle canvas: the bounding box of the
// pixels with non-zero alpha, in the canvas's BGRA byte order, or as indices
// into a palette of BGRA colours when the library handed out an indexed
// canvas (IVelmora6).
#ifndef VELMORA_TOOLS_SUBTITLE_IMAGE_H
#define VELMORA_TOOLS_SUBTITLE_IMAGE_H

#include <cstddef>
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
  // Indexed form: width * height indices, rows top first, into palette
  // (0xAARRGGBB); bgra is then empty.
  std::vector<uint8_t> indices{};
  std::vector<uint32_t> palette{};

  bool Indexed() const { return !palette.empty(); }
  // The pixel bytes the image holds (its buffer, for reuse).
  std::vector<uint8_t>& Pixels() { return Indexed() ? indices : bgra; }
  size_t PixelBytes() const { return Indexed() ? indices.size() : bgra.size(); }

  bool operator==(const SubtitleImage& other) const = default;
};

// Whether both show the same pixels at the same place, whatever their form.
bool SamePixels(const SubtitleImage& a, const SubtitleImage& b);
// The image in BGRA form (a copy when it is indexed).
SubtitleImage InBgra(const SubtitleImage& image);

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
// The same from an indexed canvas (stride width): a pixel is visible when
// its palette colour has non-zero alpha. image.indices is reused; the
// image takes the palette whole.
bool CropVisibleIndexed(const uint8_t* canvas, int32_t width, int32_t height,
                        const uint32_t* palette, uint32_t paletteCount, const CanvasArea& within,
                        SubtitleImage& image);

}  // namespace velmora::cli

#endif
