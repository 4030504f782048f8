/*
 * Keeps a page of palette indices together with its palette and a rectangle outside which every
 * index is zero. Clearing and resizing rely on that rectangle, so whatever is painted must go
 * through LineToPaint, which widens it. ClearAll has to run before the first IndexOf, because the
 * lookup slots start as zeros, not as the -1 that marks a free one.
 */
#include "dvbsub/indexed_canvas.h"

#include <algorithm>
#include <cstring>

namespace velmora::dvbsub {

bool IndexedCanvas::Match(int32_t width, int32_t height) {
  if (pixels_ && width == width_ && height == height_) return true;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // From calloc: fresh pages come zero, so a new canvas costs no clearing.
  std::unique_ptr<uint8_t[], Free> fresh(static_cast<uint8_t*>(std::calloc(count, 1)));
  if (!fresh) {
    pixels_.reset();
    width_ = height_ = 0;
    painted_ = CanvasRect{};
    return false;
  }
  if (pixels_ && !painted_.Empty()) {
    // The BGRA canvas only grows; what is drawn keeps its place.
    const int32_t rows = std::min(height_, height);
    const int32_t columns = std::min(width_, width);
    for (int32_t r = 0; r < rows; ++r) {
      // Source and target rows have different strides, so the copy goes row by row and the old
      // width_ must stay until it is done.
      std::memcpy(fresh.get() + static_cast<size_t>(r) * width,
                  pixels_.get() + static_cast<size_t>(r) * width_, columns);
    }
    painted_.right = std::min(painted_.right, width);
    painted_.bottom = std::min(painted_.bottom, height);
  } else {
    painted_ = CanvasRect{};
  }
  pixels_ = std::move(fresh);
  width_ = width;
  height_ = height;
  return true;
}

void IndexedCanvas::ClearAll() {
  if (pixels_ && !painted_.Empty()) {
    const size_t columns = static_cast<size_t>(painted_.right - painted_.left);
    // Full-width rows lie end to end, so one memset covers them.
    if (columns == static_cast<size_t>(width_)) {
      std::memset(pixels_.get() + static_cast<size_t>(painted_.top) * width_, 0,
                  columns * static_cast<size_t>(painted_.bottom - painted_.top));
    } else {
      for (int32_t r = painted_.top; r < painted_.bottom; ++r) {
        std::memset(pixels_.get() + static_cast<size_t>(r) * width_ + painted_.left, 0, columns);
      }
    }
  }
  painted_ = CanvasRect{};
  palette_[0] = 0;
  paletteCount_ = 1;
  if (!slotsClear_) {
    slots_.fill(-1);
    slotsClear_ = true;
  }
}

int IndexedCanvas::IndexOf(uint32_t colour) {
  if (colour == 0) return 0;
  // The top 10 bits of the product give a slot from 0 to 1023, the size of slots_.
  uint32_t slot = (colour * 0x9E3779B1u) >> 22;
  // At most 255 of the 1024 slots are ever taken, so the probe always reaches a free one.
  while (slots_[slot] >= 0) {
    if (palette_[slots_[slot]] == colour) return slots_[slot];
    slot = (slot + 1) & (slots_.size() - 1);
  }
  // Tested only after the search, so a full palette still finds the colours it has.
  if (paletteCount_ == kPaletteSize) return -1;
  palette_[paletteCount_] = colour;
  slots_[slot] = static_cast<int16_t>(paletteCount_);
  slotsClear_ = false;
  return paletteCount_++;
}

int IndexedCanvas::Append(const uint32_t* colours, int count) {
  // Entry 0 is always taken, so a 256-colour table never fits, and PlaceRegionTables then reports
  // failure.
  if (count > kPaletteSize - paletteCount_) return -1;
  const int first = paletteCount_;
  std::copy(colours, colours + count, palette_.begin() + first);
  paletteCount_ += count;
  // IndexOf's table no longer knows every entry: it is not used after this.
  return first;
}

uint8_t* IndexedCanvas::LineToPaint(int32_t count, int64_t row, int64_t column, int32_t offsetX,
                                    int32_t offsetY, int32_t* begin, int32_t* end) {
  if (!pixels_ || count <= 0) return nullptr;
  const int64_t canvasRow = row + offsetY;
  if (canvasRow < 0 || canvasRow >= height_) return nullptr;
  const int64_t firstColumn = column + offsetX;
  // With column 5, offsetX -8 and count 10, firstColumn is -3: from is 3, and on a wide enough
  // canvas columns 0 to 6 are painted.
  const int64_t from = std::max<int64_t>(0, -firstColumn);
  const int64_t to = std::min<int64_t>(count, width_ - firstColumn);
  if (from >= to) return nullptr;
  const auto left = static_cast<int32_t>(firstColumn + from);
  const auto right = static_cast<int32_t>(firstColumn + to);
  const auto top = static_cast<int32_t>(canvasRow);
  if (painted_.Empty()) {
    painted_ = CanvasRect{left, top, right, top + 1};
  } else {
    painted_.left = std::min(painted_.left, left);
    painted_.top = std::min(painted_.top, top);
    painted_.right = std::max(painted_.right, right);
    painted_.bottom = std::max(painted_.bottom, top + 1);
  }
  *begin = static_cast<int32_t>(from);
  *end = static_cast<int32_t>(to);
  // Corresponds to pixel 0 of the count, even when that is clipped, so the caller adds *begin
  // before writing.
  return pixels_.get() + canvasRow * width_ + firstColumn;
}

}  // namespace velmora::dvbsub
