#include "subtitle_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pixel_runs.h"

namespace velmora::cli {
namespace {

constexpr uint64_t kTwoAlphas = 0xFF000000FF000000ull;

bool Visible(const uint8_t* row, int32_t column) { return row[column * 4 + 3] != 0; }

// The first visible column in [from, to), or to. Tests two pixels per 64-bit
// load: most of a subtitle's rows are long transparent runs.
int32_t FirstVisible(const uint8_t* row, int32_t from, int32_t to) {
  int32_t column = from;
  for (; column + 2 <= to; column += 2) {
    uint64_t pair;
    std::memcpy(&pair, row + column * 4, sizeof pair);
    if ((pair & kTwoAlphas) != 0) break;
  }
  for (; column < to; ++column) {
    if (Visible(row, column)) return column;
  }
  return to;
}

// The last visible column in [from, to), or from - 1.
int32_t LastVisible(const uint8_t* row, int32_t from, int32_t to) {
  int32_t column = to;
  for (; column - 2 >= from; column -= 2) {
    uint64_t pair;
    std::memcpy(&pair, row + (column - 2) * 4, sizeof pair);
    if ((pair & kTwoAlphas) != 0) break;
  }
  for (; column > from; --column) {
    if (Visible(row, column - 1)) return column - 1;
  }
  return from - 1;
}

// The smallest rectangle of the area holding every visible pixel, whatever
// the pixel form: first(row, from, to) answers the first visible column in
// [from, to) or to, last(row, from, to) the last or from - 1. False when
// nothing in the area is visible.
template <typename Line, typename First, typename Last>
bool VisibleBounds(const CanvasArea& within, int32_t width, int32_t height, Line line, First first,
                   Last last, SubtitleImage& image) {
  const int32_t areaLeft = std::max(within.left, 0);
  const int32_t areaRight = std::min(within.right, width);
  int32_t top = std::max(within.top, 0);
  int32_t bottom = std::min(within.bottom, height);  // exclusive
  if (areaLeft >= areaRight || top >= bottom) return false;
  while (top < bottom && first(line(top), areaLeft, areaRight) == areaRight) ++top;
  if (top == bottom) return false;  // nothing visible
  while (first(line(bottom - 1), areaLeft, areaRight) == areaRight) --bottom;
  // Each row is searched only outside the columns already known to be in.
  int32_t left = areaRight, right = areaLeft - 1;
  for (int32_t row = top; row < bottom; ++row) {
    left = first(line(row), areaLeft, left);
    right = std::max(right, last(line(row), std::max(right + 1, areaLeft), areaRight));
  }
  image.x = left;
  image.y = top;
  image.width = right - left + 1;
  image.height = bottom - top;
  image.canvasWidth = width;
  image.canvasHeight = height;
  return true;
}

}  // namespace

bool CropVisible(const uint8_t* canvas, int32_t width, int32_t height, const CanvasArea& within,
                 SubtitleImage& image) {
  // The pixel buffer is kept: a buffer used before has its pages already.
  std::vector<uint8_t> pixels = std::move(image.bgra);
  pixels.clear();
  image = SubtitleImage{};
  image.bgra = std::move(pixels);
  // The library's canvas grows to 7680x4320 at most (a page placed beyond every
  // smaller standard size without a display definition).
  if (canvas == nullptr || width <= 0 || height <= 0 || width > 7680 || height > 4320) {
    return false;
  }
  const size_t stride = static_cast<size_t>(width) * 4;
  auto line = [&](int32_t row) { return canvas + stride * row; };
  if (!VisibleBounds(within, width, height, line, FirstVisible, LastVisible, image)) return false;
  const int32_t top = image.y, left = image.x;
  const size_t rowBytes = static_cast<size_t>(image.width) * 4;
  // Appended row by row: a resize would first fill the bytes with zeros.
  image.bgra.clear();
  image.bgra.reserve(rowBytes * image.height);
  for (int32_t row = 0; row < image.height; ++row) {
    const uint8_t* from = line(top + row) + static_cast<size_t>(left) * 4;
    image.bgra.insert(image.bgra.end(), from, from + rowBytes);
  }
  return true;
}

bool CropVisibleIndexed(const uint8_t* canvas, int32_t width, int32_t height,
                        const uint32_t* palette, uint32_t paletteCount, const CanvasArea& within,
                        SubtitleImage& image) {
  std::vector<uint8_t> pixels = std::move(image.indices);
  if (pixels.capacity() == 0) pixels = std::move(image.bgra);
  pixels.clear();
  image = SubtitleImage{};
  image.indices = std::move(pixels);
  if (canvas == nullptr || palette == nullptr || paletteCount == 0 || paletteCount > 256 ||
      width <= 0 || height <= 0 || width > 7680 || height > 4320) {
    return false;
  }
  bool visible[256] = {};
  bool any = false;
  for (uint32_t i = 0; i < paletteCount; ++i) {
    visible[i] = (palette[i] & 0xFF000000u) != 0;
    any = any || visible[i];
  }
  if (!any) return false;
  auto line = [&](int32_t row) { return canvas + static_cast<size_t>(width) * row; };
  // Runs of one index are passed eight at a time.
  auto first = [&](const uint8_t* row, int32_t from, int32_t to) {
    int32_t column = from;
    while (column < to && !visible[row[column]]) {
      column += static_cast<int32_t>(ByteRun(row + column, static_cast<size_t>(to - column)));
    }
    return std::min(column, to);
  };
  auto last = [&](const uint8_t* row, int32_t from, int32_t to) {
    int32_t column = to - 1;
    while (column >= from && !visible[row[column]]) --column;
    return column;
  };
  if (!VisibleBounds(within, width, height, line, first, last, image)) return false;
  const int32_t top = image.y, left = image.x;
  image.indices.reserve(static_cast<size_t>(image.width) * image.height);
  for (int32_t row = 0; row < image.height; ++row) {
    const uint8_t* from = line(top + row) + left;
    image.indices.insert(image.indices.end(), from, from + image.width);
  }
  image.palette.assign(palette, palette + paletteCount);
  return true;
}

bool SamePixels(const SubtitleImage& a, const SubtitleImage& b) {
  if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height ||
      a.canvasWidth != b.canvasWidth || a.canvasHeight != b.canvasHeight) {
    return false;
  }
  if (!a.Indexed() && !b.Indexed()) return a.bgra == b.bgra;
  // The same palette and indices: the same pixels (a palette may hold a
  // colour twice, so different indices are compared by colour).
  if (a.Indexed() && b.Indexed() && a.palette == b.palette && a.indices == b.indices) {
    return true;
  }
  const size_t count = static_cast<size_t>(a.width) * a.height;
  auto pixel = [](const SubtitleImage& image, size_t i) {
    if (image.Indexed()) {
      const uint8_t index = image.indices[i];
      return index < image.palette.size() ? image.palette[index] : 0u;
    }
    uint32_t value;
    std::memcpy(&value, image.bgra.data() + i * 4, 4);
    return value;
  };
  for (size_t i = 0; i < count; ++i) {
    if (pixel(a, i) != pixel(b, i)) return false;
  }
  return true;
}

SubtitleImage InBgra(const SubtitleImage& image) {
  if (!image.Indexed()) return image;
  SubtitleImage out;
  out.x = image.x;
  out.y = image.y;
  out.width = image.width;
  out.height = image.height;
  out.canvasWidth = image.canvasWidth;
  out.canvasHeight = image.canvasHeight;
  out.bgra.resize(image.indices.size() * 4);
  for (size_t i = 0; i < image.indices.size(); ++i) {
    const uint8_t index = image.indices[i];
    // An index past the palette (never from the library) shows nothing.
    const uint32_t colour = index < image.palette.size() ? image.palette[index] : 0;
    std::memcpy(out.bgra.data() + i * 4, &colour, 4);
  }
  return out;
}

}  // namespace velmora::cli
