#include "subtitle_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
  const int32_t areaLeft = std::max(within.left, 0);
  const int32_t areaRight = std::min(within.right, width);
  int32_t top = std::max(within.top, 0);
  int32_t bottom = std::min(within.bottom, height);  // exclusive
  if (areaLeft >= areaRight || top >= bottom) return false;
  const size_t stride = static_cast<size_t>(width) * 4;
  auto line = [&](int32_t row) { return canvas + stride * row; };
  while (top < bottom && FirstVisible(line(top), areaLeft, areaRight) == areaRight) ++top;
  if (top == bottom) return false;  // nothing visible
  while (FirstVisible(line(bottom - 1), areaLeft, areaRight) == areaRight) --bottom;
  // Each row is searched only outside the columns already known to be in.
  int32_t left = areaRight, right = areaLeft - 1;
  for (int32_t row = top; row < bottom; ++row) {
    left = FirstVisible(line(row), areaLeft, left);
    right = std::max(right, LastVisible(line(row), std::max(right + 1, areaLeft), areaRight));
  }
  image.x = left;
  image.y = top;
  image.width = right - left + 1;
  image.height = bottom - top;
  image.canvasWidth = width;
  image.canvasHeight = height;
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

}  // namespace velmora::cli
