// IndexedCanvas: the page as palette indices, 1 byte a pixel, for hosts that
// build their images from indices. It has the size of the BGRA canvas
// (SubtitleCanvas) and lies at the same display offsets; entry 0 of its
// palette is 0x00000000, the pixels no region covers. Each page composed
// starts from a cleared canvas and a palette of that one entry.
#ifndef VELMORA_DVBSUB_INDEXED_CANVAS_H
#define VELMORA_DVBSUB_INDEXED_CANVAS_H

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "dvbsub/subtitle_canvas.h"

namespace velmora::dvbsub {

class IndexedCanvas {
 public:
  static constexpr int kPaletteSize = 256;

  const uint8_t* pixels() const { return pixels_.get(); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const uint32_t* palette() const { return palette_.data(); }
  int paletteCount() const { return paletteCount_; }
  // Every pixel outside this rectangle is index 0.
  const CanvasRect& paintedBounds() const { return painted_; }

  // Takes the BGRA canvas's size, keeping what is drawn at its place when it
  // grows. False when the pixels cannot be allocated (the canvas then holds
  // none).
  bool Match(int32_t width, int32_t height);
  // Every pixel index 0, the palette that one entry.
  void ClearAll();
  // The palette index of colour, added when new; -1 when the palette is full.
  int IndexOf(uint32_t colour);
  // Appends count colours as they are (equal ones too) and answers the index
  // of the first; -1, adding nothing, when they do not fit.
  int Append(const uint32_t* colours, int count);
  // Where count pixels from (row, column) go, after the display offsets:
  // the canvas row at the column, and the part [*begin, *end) of the count
  // that lies on the canvas, marked painted. Null when none does.
  uint8_t* LineToPaint(int32_t count, int64_t row, int64_t column, int32_t offsetX, int32_t offsetY,
                       int32_t* begin, int32_t* end);

 private:
  struct Free {
    void operator()(uint8_t* pixels) const { std::free(pixels); }
  };
  std::unique_ptr<uint8_t[], Free> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  CanvasRect painted_;
  std::array<uint32_t, kPaletteSize> palette_{};
  int paletteCount_ = 1;
  // Open addressing from colour to palette index, reset with the palette.
  std::array<int16_t, 1024> slots_{};
  bool slotsClear_ = false;
};

}  // namespace velmora::dvbsub

#endif
