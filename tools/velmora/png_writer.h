// Writes a SubtitleImage as an 8-bit PNG through libpng.
#ifndef VELMORA_TOOLS_PNG_WRITER_H
#define VELMORA_TOOLS_PNG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "png_indexed.h"
#include "subtitle_image.h"

namespace velmora::cli {

// How libpng filters rows and zlib compresses them.
// The exact palette of an image of at most 256 distinct pixels: indices in
// rows, top first, and each entry's pixel as 0xAARRGGBB, numbered in order
// of first use.
struct PaletteView {
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* indices = nullptr;
  const uint32_t* colours = nullptr;
  int count = 0;
};

struct PngSettings {
  int filters;   // PNG_FILTER_* bits (png_set_filter)
  int level;     // zlib level, 0..9
  int strategy;  // Z_DEFAULT_STRATEGY, Z_RLE, ...
  // An image of at most 256 distinct pixels is written as palette indices
  // with PLTE and tRNS chunks: the same pixels from a quarter of the bytes.
  bool palette;
  const char* name;
};

// For subtitle images, which are few colours in long runs, mostly repeating
// the row above: palette indices, the up filter and zlib's Z_RLE. Chosen by
// bench/png_settings, both fastest and smallest (figures in bench/README.md).
extern const PngSettings kSubtitlePngSettings;

// Encodes images one after another on one thread. Keeps the memory libpng
// and zlib ask for between images: a fresh zlib stream per image would cost
// more in allocation and page faults than a small image costs to compress.
class PngEncoder {
 public:
  explicit PngEncoder(const PngSettings& settings = kSubtitlePngSettings);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Replaces png with the encoded image. Answers false with a reason on an
  // empty image or a libpng failure.
  bool Encode(const SubtitleImage& image, std::vector<uint8_t>& png, std::string& error);
  // Encodes and writes the file whole (WriteWholeFile in output_files.h):
  // never partly there under its name.
  bool Write(const std::string& path, const SubtitleImage& image, std::string& error);

  // Palette images with kSubtitlePngSettings are written by IndexedPngCoder,
  // the same bytes as libpng's; on, they go through libpng (the reference
  // the tests hold the coder to).
  void SetThroughLibpng(bool on) { throughLibpng_ = on; }

  // The palette of the image last encoded, while the encoder is not used
  // again; null when that image was not written with one.
  const PaletteView* LastPalette() const { return last_.indices != nullptr ? &last_ : nullptr; }

  // For libpng's allocation callbacks.
  void* Allocate(size_t size);
  void Free(void* block);

 private:
  struct Block {
    size_t size;
    void* memory;
  };

  PngSettings settings_;
  std::vector<Block> idle_;   // freed by libpng, ready for the next image
  std::vector<Block> lent_;   // in use by libpng now
  std::vector<uint8_t> png_;  // Write's output buffer
  std::vector<uint8_t> indices_;
  uint32_t colours_[256] = {};
  PaletteView last_;
  IndexedPngCoder indexedCoder_;
  bool throughLibpng_ = false;
};

// One image with kSubtitlePngSettings.
bool WritePng(const std::string& path, const SubtitleImage& image, std::string& error);

}  // namespace velmora::cli

#endif
