// PNG files of palette images written straight with zlib: the bytes libpng
// writes for them with the subtitle settings (palette indices, the up filter,
// zlib level 1 and Z_RLE, its window fitted to the image), without libpng's
// per-row calls, copies and filter search. The chunk layout follows libpng's:
// IHDR, PLTE, tRNS, IDAT chunks of 8192 bytes but the last, IEND.
#ifndef VELMORA_TOOLS_PNG_INDEXED_H
#define VELMORA_TOOLS_PNG_INDEXED_H

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::cli {

class IndexedPngCoder {
 public:
  IndexedPngCoder();
  ~IndexedPngCoder();
  IndexedPngCoder(const IndexedPngCoder&) = delete;
  IndexedPngCoder& operator=(const IndexedPngCoder&) = delete;

  // Replaces png with the image: width x height indices (rows top first)
  // into count colours 0xAARRGGBB. False when zlib fails (memory).
  bool Encode(int32_t width, int32_t height, const uint8_t* indices, const uint32_t* colours,
              int count, std::vector<uint8_t>& png);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;  // kept between images, reset for each
  std::vector<uint8_t> filtered_;   // filter byte and filtered indices, per row
  std::vector<uint8_t> compressed_;
};

}  // namespace velmora::cli

#endif
