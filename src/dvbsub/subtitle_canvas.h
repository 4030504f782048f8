// SubtitleCanvas: the image a subtitle decoder paints and the host receives.
// 32-bit pixels, bytes blue, green, red, alpha (0xAARRGGBB little-endian),
// rows top first, stride width * 4, alpha 255 opaque.
#ifndef VELMORA_DVBSUB_SUBTITLE_CANVAS_H
#define VELMORA_DVBSUB_SUBTITLE_CANVAS_H

#include <cstdint>
#include <memory>

namespace velmora::dvbsub {

class SubtitleCanvas {
 public:
  SubtitleCanvas();
  // False when the pixel array could not be allocated at construction.
  bool Valid() const { return pixels_ != nullptr; }

  uint8_t* pixels() { return reinterpret_cast<uint8_t*>(pixels_.get()); }
  const uint8_t* pixels() const { return reinterpret_cast<const uint8_t*>(pixels_.get()); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  std::unique_ptr<uint32_t[]> pixels_;
  int32_t width_ = 720;
  int32_t height_ = 576;
};

}  // namespace velmora::dvbsub

#endif
