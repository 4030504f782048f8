// RegionPixels: the pixel codes of one region (ETSI EN 300 743, 3 and 7.2.3).
// A region keeps what was drawn into it, across display sets, until it is
// filled or its epoch ends; the colours are looked up only when the page is
// shown.
#ifndef VELMORA_DVBSUB_REGION_PIXELS_H
#define VELMORA_DVBSUB_REGION_PIXELS_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora::dvbsub {

// Pixel codes all region slots may hold together: a full 4K region and room
// to spare; a region that would pass it holds nothing and shows nothing.
inline constexpr size_t kRegionPixelBudget = static_cast<size_t>(3840) * 2160 * 2;

struct RegionPixels {
  std::unique_ptr<uint8_t[]> codes;  // width * height, rows top first
  size_t capacity = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool Holds() const { return codes != nullptr && width > 0 && height > 0; }
  uint8_t* Row(int32_t row) { return codes.get() + static_cast<size_t>(row) * width; }
  const uint8_t* Row(int32_t row) const { return codes.get() + static_cast<size_t>(row) * width; }
  // Takes a new size; the buffer is reused when it is large enough. Fails
  // (holding nothing) when the size passes what `available` bytes allow or
  // memory is short. The codes are not defined after a size change.
  bool Resize(int32_t newWidth, int32_t newHeight, size_t available);
  void Fill(uint8_t code);
  void Release();
};

}  // namespace velmora::dvbsub

#endif
