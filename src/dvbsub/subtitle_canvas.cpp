/*
 * Keeps a 32-bit pixel array that only grows, and paints clipped rectangles and lines into it.
 * Callers give coordinates before the display offsets; each paint adds the offsets, clips to the
 * canvas and reports what it covers to Painted. The clears touch only pixels inside those painted
 * bounds, so a new way of painting must report there too, unless it writes alpha 0. The drawn area
 * is a separate record, kept before the offsets and widened by the caller, that tells
 * ClearDrawnArea what to wipe.
 */
#include "dvbsub/subtitle_canvas.h"

#include <algorithm>

namespace velmora::dvbsub {
namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;

uint32_t Greyscale(uint32_t pixel) {
  const uint32_t blue = pixel & 0xFF;
  const uint32_t green = (pixel >> 8) & 0xFF;
  const uint32_t red = (pixel >> 16) & 0xFF;
  // Each term is cut to an integer on its own, and the weights add up to 101: white gives 79 + 150
  // + 28 = 257, hence the limit of 255.
  const uint32_t y = std::min<uint32_t>(31 * red / 100 + 59 * green / 100 + 11 * blue / 100, 255);
  return (pixel & kAlphaMask) | (y << 16) | (y << 8) | y;
}

// Scales all four bytes, alpha included, around 128. With factor 2, a byte of 100 becomes 72 and
// one of 200 becomes 272, clamped to 255.
uint32_t Contrast(uint32_t pixel, float factor) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int v = static_cast<int>((pixel >> shift) & 0xFF);
    const float scaled = static_cast<float>(v - 128) * factor + 128.0f;
    const int value = std::clamp(static_cast<int>(scaled), 0, 255);
    result |= static_cast<uint32_t>(value) << shift;
  }
  return result;
}

}  // namespace

// The count must match the initial width_ and height_. If the allocation fails, pixels_ is null
// and the paints and clears return early.
SubtitleCanvas::SubtitleCanvas() : pixels_(Transparent(static_cast<size_t>(720) * 576)) {}

void SubtitleCanvas::ApplyDisplayDefinition(const DisplayGeometry& geometry) {
  int32_t newWidth = std::max(width_, geometry.displayWidth);
  int32_t newHeight = std::max(height_, geometry.displayHeight);
  // One side over its maximum rejects both, so the canvas never takes half of a display size.
  if (newWidth > kMaxWidth || newHeight > kMaxHeight) {
    newWidth = width_;
    newHeight = height_;
  }
  const int64_t oldCount = static_cast<int64_t>(width_) * height_;
  const int64_t newCount = static_cast<int64_t>(newWidth) * newHeight;
  // Neither side can shrink, so an equal pixel count means an equal size.
  if (newCount != oldCount || !pixels_) {
    Pixels fresh = Transparent(static_cast<size_t>(newCount));
    if (fresh) {
      pixels_ = std::move(fresh);
      width_ = newWidth;
      height_ = newHeight;
      // The fresh array is all zero, so nothing counts as painted. When allocation fails, the old
      // pixels, size and bounds stay together.
      painted_ = CanvasRect{};
    }
  }
  if (geometry.windowFlag) {
    // Stored bounds are transmitted + 1; the offset is the transmitted minimum.
    if (geometry.windowHorizontalMax <= width_) offsetX_ = geometry.windowHorizontalMin - 1;
    if (geometry.windowVerticalMax <= height_) offsetY_ = geometry.windowVerticalMin - 1;
  }
}

void SubtitleCanvas::Grow(int32_t width, int32_t height) {
  width = std::max(width, width_);
  height = std::max(height, height_);
  if (width > kMaxWidth || height > kMaxHeight) return;
  if (width == width_ && height == height_) return;
  Pixels fresh = Transparent(static_cast<size_t>(width) * static_cast<size_t>(height));
  if (!fresh) return;
  if (pixels_) {
    // The stride changes with the width, so rows are copied one by one. Pixels keep their
    // coordinates, which leaves painted_ valid.
    for (int32_t r = 0; r < height_; ++r) {
      std::copy_n(pixels_.get() + static_cast<size_t>(r) * width_, width_,
                  fresh.get() + static_cast<size_t>(r) * width);
    }
  }
  pixels_ = std::move(fresh);
  width_ = width;
  height_ = height;
}

void SubtitleCanvas::FillRect(uint32_t colour, int64_t column, int64_t row, int64_t width,
                              int64_t height) {
  if (!pixels_) return;
  const int64_t top = std::max<int64_t>(row + offsetY_, 0);
  const int64_t bottom = std::min<int64_t>(row + offsetY_ + height, height_);
  const int64_t left = std::max<int64_t>(column + offsetX_, 0);
  const int64_t right = std::min<int64_t>(column + offsetX_ + width, width_);
  // A fill with alpha 0 leaves nothing visible, so the bounds need not widen for it.
  if ((colour & kAlphaMask) != 0) Painted(left, top, right, bottom);
  for (int64_t r = top; r < bottom; ++r) {
    uint32_t* line = pixels_.get() + r * width_;
    for (int64_t c = left; c < right; ++c) line[c] = colour;
  }
}

uint32_t* SubtitleCanvas::LineToPaint(int32_t count, int64_t row, int64_t column, int32_t* begin,
                                      int32_t* end) {
  if (!pixels_ || count <= 0 || greyscale_ || contrastEnabled_) return nullptr;
  const int64_t canvasRow = row + offsetY_;
  if (canvasRow < 0 || canvasRow >= height_) return nullptr;
  const int64_t firstColumn = column + offsetX_;
  // Indices into the line, not canvas columns. On a canvas 720 wide, 20 pixels at column -5 give
  // [5, 20), and at column 710 they give [0, 10).
  const int64_t from = std::max<int64_t>(0, -firstColumn);
  const int64_t to = std::min<int64_t>(count, width_ - firstColumn);
  if (from >= to) return nullptr;
  Painted(firstColumn + from, canvasRow, firstColumn + to, canvasRow + 1);
  *begin = static_cast<int32_t>(from);
  *end = static_cast<int32_t>(to);
  // This is the place of pixel 0, which lies left of the row when firstColumn is negative. The
  // caller may write only from *begin up to *end.
  return pixels_.get() + canvasRow * width_ + firstColumn;
}

void SubtitleCanvas::DrawLine(uint32_t* line, int32_t count, int64_t row, int64_t column) {
  if (!pixels_ || count <= 0) return;
  const int64_t canvasRow = row + offsetY_;
  if (canvasRow < 0 || canvasRow >= height_) return;
  const int64_t firstColumn = column + offsetX_;
  const int64_t begin = std::max<int64_t>(0, -firstColumn);
  const int64_t end = std::min<int64_t>(count, width_ - firstColumn);
  if (begin >= end) return;
  uint32_t* rowStart = pixels_.get() + canvasRow * width_;
  Painted(firstColumn + begin, canvasRow, firstColumn + end, canvasRow + 1);
  if (!greyscale_ && !contrastEnabled_) {
    std::copy(line + begin, line + end, rowStart + firstColumn + begin);
    return;
  }
  // The factor is narrowed to float and every byte is scaled in float.
  const float factor =
      static_cast<float>(259.0 * (contrastLevel_ + 255) / (255.0 * (259 - contrastLevel_)));
  for (int64_t i = begin; i < end; ++i) {
    uint32_t pixel = line[i];
    // Greyscale comes before contrast; Shown must keep this order and the same factor to give
    // equal colours.
    if (greyscale_) pixel = Greyscale(pixel);
    if (contrastEnabled_) pixel = Contrast(pixel, factor);
    // The altered pixel also goes back into line, so drawing the same line again would apply the
    // options twice.
    line[i] = pixel;
    rowStart[firstColumn + i] = pixel;
  }
}

uint32_t SubtitleCanvas::Shown(uint32_t colour) const {
  if (greyscale_) colour = Greyscale(colour);
  if (contrastEnabled_) {
    // Level 0 gives 1.0 and level 128 about 2.97. A uint8_t level keeps 259 - level at 4 or more,
    // so the divisor is never 0.
    const float factor =
        static_cast<float>(259.0 * (contrastLevel_ + 255) / (255.0 * (259 - contrastLevel_)));
    colour = Contrast(colour, factor);
  }
  return colour;
}

void SubtitleCanvas::Painted(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  if (left >= right || top >= bottom) return;
  // Empty bounds are replaced, not merged: their zero corner would otherwise stretch the rectangle
  // to the canvas origin.
  if (painted_.Empty()) {
    painted_ = CanvasRect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                          static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
    return;
  }
  painted_.left = static_cast<int32_t>(std::min<int64_t>(painted_.left, left));
  painted_.top = static_cast<int32_t>(std::min<int64_t>(painted_.top, top));
  painted_.right = static_cast<int32_t>(std::max<int64_t>(painted_.right, right));
  painted_.bottom = static_cast<int32_t>(std::max<int64_t>(painted_.bottom, bottom));
}

void SubtitleCanvas::ExtendDrawnArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // The first area after ClearDrawnAreaStarted replaces the old one; later ones widen it.
  if (!drawnArea_.started) {
    drawnArea_ = DrawnArea{top, bottom, left, right, true};
    return;
  }
  drawnArea_.top = std::min(drawnArea_.top, top);
  drawnArea_.left = std::min(drawnArea_.left, left);
  drawnArea_.bottom = std::max(drawnArea_.bottom, bottom);
  drawnArea_.right = std::max(drawnArea_.right, right);
}

// Leaves started alone: while it is false, the next ExtendDrawnArea replaces this area instead of
// widening it.
void SubtitleCanvas::SetDrawnAreaToCanvas() {
  drawnArea_.top = 0;
  drawnArea_.bottom = height_;
  drawnArea_.left = 0;
  drawnArea_.right = width_;
}

void SubtitleCanvas::ClearDrawnArea() {
  // After a clear, further calls do nothing until MarkNotClean. The area itself is kept.
  if (clean_) return;
  ClearAlpha(static_cast<int64_t>(drawnArea_.top) + offsetY_,
             static_cast<int64_t>(drawnArea_.bottom) + offsetY_,
             static_cast<int64_t>(drawnArea_.left) + offsetX_,
             static_cast<int64_t>(drawnArea_.right) + offsetX_);
  clean_ = true;
}

void SubtitleCanvas::ClearAllAlpha() { ClearAlpha(0, height_, 0, width_); }

void SubtitleCanvas::ClearAll() { ClearAlpha(0, height_, 0, width_, 0); }

void SubtitleCanvas::ClearAlpha(int64_t top, int64_t bottom, int64_t left, int64_t right,
                                uint32_t keep) {
  if (!pixels_) return;
  top = std::max<int64_t>(top, 0);
  left = std::max<int64_t>(left, 0);
  bottom = std::min<int64_t>(bottom, height_);
  right = std::min<int64_t>(right, width_);
  if (top >= bottom || left >= right || painted_.Empty()) return;
  // Outside the painted bounds every alpha is 0 already: only their part of
  // the rectangle is touched.
  const CanvasRect painted = painted_;
  // Only a clear that covers the whole bounds may empty them. After a partial clear they stay as
  // they were, wider than needed but still true.
  if (left <= painted.left && top <= painted.top && right >= painted.right &&
      bottom >= painted.bottom) {
    painted_ = CanvasRect{};
  }
  top = std::max<int64_t>(top, painted.top);
  left = std::max<int64_t>(left, painted.left);
  bottom = std::min<int64_t>(bottom, painted.bottom);
  right = std::min<int64_t>(right, painted.right);
  if (top >= bottom || left >= right) return;
  if (left == 0 && right == width_) {
    // Whole rows are one contiguous run.
    left = top * width_;
    // Both ends must be computed before top and bottom are overwritten. At width 720, rows 10 to
    // 12 become the run [7200, 8640) of a single row 0.
    right = bottom * width_;
    top = 0;
    bottom = 1;
  }
  for (int64_t r = top; r < bottom; ++r) {
    uint32_t* const end = pixels_.get() + r * width_ + right;
    // The default keep mask zeroes alpha and leaves the colour bytes; a mask of 0 zeroes the whole
    // pixel.
    for (uint32_t* p = pixels_.get() + r * width_ + left; p != end; ++p) *p &= keep;
  }
}

}  // namespace velmora::dvbsub
