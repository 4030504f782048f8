// SubtitleCanvas: the image a subtitle decoder paints and the host receives.
// 32-bit pixels, bytes blue, green, red, alpha (0xAARRGGBB little-endian),
// rows top first, stride width * 4, alpha 255 opaque. The canvas only grows,
// never beyond kMaxWidth x kMaxHeight. All drawing is clipped to it.
#ifndef VELMORA_DVBSUB_SUBTITLE_CANVAS_H
#define VELMORA_DVBSUB_SUBTITLE_CANVAS_H

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace velmora::dvbsub {

// Values of the last display definition (ETSI EN 300 743, 7.2.1). Sizes and
// window bounds are stored as the transmitted value + 1; -1 means no window.
struct DisplayGeometry {
  int32_t displayWidth = 720;
  int32_t displayHeight = 576;
  int32_t windowHorizontalMin = -1;
  int32_t windowHorizontalMax = -1;
  int32_t windowVerticalMin = -1;
  int32_t windowVerticalMax = -1;
  bool windowFlag = false;
};

// Rectangle painted since the last page, ends exclusive, before the display
// offsets.
struct DrawnArea {
  int32_t top = 0;
  int32_t bottom = 0;
  int32_t left = 0;
  int32_t right = 0;
  bool started = false;
};

// Canvas pixels, ends exclusive, after the display offsets. Empty when
// right <= left or bottom <= top.
struct CanvasRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
};

class SubtitleCanvas {
 public:
  static constexpr int32_t kMaxWidth = 7680;
  static constexpr int32_t kMaxHeight = 4320;

  SubtitleCanvas();
  // False when the pixel array could not be allocated.
  bool Valid() const { return pixels_ != nullptr; }

  uint8_t* pixels() { return reinterpret_cast<uint8_t*>(pixels_.get()); }
  const uint8_t* pixels() const { return reinterpret_cast<const uint8_t*>(pixels_.get()); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t offsetX() const { return offsetX_; }
  int32_t offsetY() const { return offsetY_; }

  // Grows the canvas to the display size (a new canvas is transparent) and
  // takes the window's minimum as the display offsets. A size above the
  // maximum, or one that cannot be allocated, keeps the previous canvas.
  void ApplyDisplayDefinition(const DisplayGeometry& geometry);
  // Grows the canvas to width x height, keeping what is drawn at its place.
  // A size above the maximum or one that cannot be allocated changes nothing.
  void Grow(int32_t width, int32_t height);
  // Paints colour unaltered; coordinates before the display offsets.
  void FillRect(uint32_t colour, int64_t column, int64_t row, int64_t width, int64_t height);
  // Paints count pixels from (row, column) after the greyscale and contrast
  // options; may alter line.
  void DrawLine(uint32_t* line, int32_t count, int64_t row, int64_t column);
  // Where count pixels from (row, column) go when no option alters them:
  // the canvas row at the column, and the part [*begin, *end) of the count
  // that lies on the canvas, marked painted. Null when an option is on or
  // no pixel lies on the canvas; DrawLine then paints.
  uint32_t* LineToPaint(int32_t count, int64_t row, int64_t column, int32_t* begin, int32_t* end);
  // The pixel DrawLine paints for colour: the greyscale and contrast options
  // applied, in the same steps.
  uint32_t Shown(uint32_t colour) const;
  bool OptionsAlterColours() const { return greyscale_ || contrastEnabled_; }

  void ExtendDrawnArea(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SetDrawnAreaToCanvas();
  void ClearDrawnAreaStarted() { drawnArea_.started = false; }
  void MarkNotClean() { clean_ = false; }
  // Makes the drawn area transparent unless nothing was drawn since the last
  // clear; colour bytes stay.
  void ClearDrawnArea();
  // Makes every pixel transparent; colour bytes stay.
  void ClearAllAlpha();
  // Makes every pixel transparent black, as a page is composed on it.
  void ClearAll();

  const DrawnArea& drawnArea() const { return drawnArea_; }
  // Every pixel outside this rectangle is transparent: it covers all that was
  // painted since the canvas was last wholly transparent. Lets a host crop,
  // and the clears skip, without scanning the canvas.
  const CanvasRect& paintedBounds() const { return painted_; }
  bool clean() const { return clean_; }

  void SetGreyscale(bool on) { greyscale_ = on; }
  void SetContrastEnabled(bool on) { contrastEnabled_ = on; }
  void SetContrastLevel(uint8_t level) { contrastLevel_ = level; }
  void SetTrackDrawnArea(bool on) { trackDrawnArea_ = on; }
  bool trackDrawnArea() const { return trackDrawnArea_; }

 private:
  void ClearAlpha(int64_t top, int64_t bottom, int64_t left, int64_t right,
                  uint32_t keep = 0x00FFFFFFu);
  void Painted(int64_t left, int64_t top, int64_t right, int64_t bottom);

  // From calloc: the system hands over fresh pages already zero, so a new
  // canvas costs no clearing and no page until it is drawn on.
  struct Free {
    void operator()(uint32_t* pixels) const { std::free(pixels); }
  };
  using Pixels = std::unique_ptr<uint32_t[], Free>;
  static Pixels Transparent(size_t count) {
    return Pixels(static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))));
  }
  Pixels pixels_;
  int32_t width_ = 720;
  int32_t height_ = 576;
  int32_t offsetX_ = 0;
  int32_t offsetY_ = 0;
  DrawnArea drawnArea_;
  CanvasRect painted_;
  bool clean_ = true;
  bool greyscale_ = false;
  bool contrastEnabled_ = false;
  uint8_t contrastLevel_ = 128;
  bool trackDrawnArea_ = true;
};

}  // namespace velmora::dvbsub

#endif
