#include "subtitle_image.h"

#include <cstring>

namespace velmora::cli {

bool CropVisible(const uint8_t* canvas, int32_t width, int32_t height, SubtitleImage& image) {
  image = SubtitleImage{};
  // Canvas sizes come from the stream's display definition: at most 4096 square.
  if (canvas == nullptr || width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    return false;
  }
  const size_t stride = static_cast<size_t>(width) * 4;
  int32_t left = width, right = -1, top = height, bottom = -1;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* line = canvas + stride * row;
    for (int32_t column = 0; column < width; ++column) {
      if (line[column * 4 + 3] != 0) {
        if (column < left) left = column;
        if (column > right) right = column;
        if (row < top) top = row;
        bottom = row;
      }
    }
  }
  if (right < 0) return false;
  image.x = left;
  image.y = top;
  image.width = right - left + 1;
  image.height = bottom - top + 1;
  image.canvasWidth = width;
  image.canvasHeight = height;
  const size_t rowBytes = static_cast<size_t>(image.width) * 4;
  image.bgra.resize(rowBytes * image.height);
  for (int32_t row = 0; row < image.height; ++row) {
    std::memcpy(image.bgra.data() + rowBytes * row, canvas + stride * (top + row) + left * 4,
                rowBytes);
  }
  return true;
}

}  // namespace velmora::cli
