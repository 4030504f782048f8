#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "output_files.h"
#include "pixel_runs.h"

namespace velmora::cli {

const PngSettings kSubtitlePngSettings = {PNG_FILTER_UP, 1, Z_RLE, true, "palette, up, Z_RLE"};

namespace {

struct Palette {
  uint32_t colours[256];
  int count = 0;
};

// Fills indices and answers true when the image has at most 256 distinct
// pixels, numbered in order of first use. Subtitle rows are runs: each run
// costs one look-up in an open-addressed table.
bool ToPalette(const SubtitleImage& image, std::vector<uint8_t>& indices, Palette& palette) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  // Room past the last pixel for a short run's fixed-size store.
  constexpr size_t kShortRun = 16;
  indices.resize(pixels + kShortRun);
  palette.count = 0;
  constexpr uint32_t kSlots = 1024;
  int16_t slots[kSlots];
  std::fill(std::begin(slots), std::end(slots), int16_t{-1});
  const uint8_t* bgra = image.bgra.data();
  uint8_t* out = indices.data();
  // Text alternates between a few colours (fill, outline, background): the
  // two colours met last are tried before the table.
  uint32_t recent[2] = {0, 0};
  int recentIndex[2] = {-1, -1};
  for (size_t i = 0; i < pixels;) {
    uint32_t pixel;
    std::memcpy(&pixel, bgra + i * 4, 4);
    int index;
    if (recentIndex[0] >= 0 && recent[0] == pixel) {
      index = recentIndex[0];
    } else if (recentIndex[1] >= 0 && recent[1] == pixel) {
      index = recentIndex[1];
    } else {
      uint32_t slot = (pixel * 0x9E3779B1u) >> 22;
      while (slots[slot] >= 0 && palette.colours[slots[slot]] != pixel) {
        slot = (slot + 1) & (kSlots - 1);
      }
      if (slots[slot] < 0) {
        if (palette.count == 256) return false;
        palette.colours[palette.count] = pixel;
        slots[slot] = static_cast<int16_t>(palette.count++);
      }
      index = slots[slot];
    }
    if (index != recentIndex[0]) {
      recent[1] = recent[0];
      recentIndex[1] = recentIndex[0];
      recent[0] = pixel;
      recentIndex[0] = index;
    }
    const size_t run = PixelRun(bgra + i * 4, pixels - i);
    // A short run as one store of fixed size, not a call: what it writes
    // past the run is written again by the runs after it, or is slack.
    if (run <= kShortRun) {
      std::memset(out + i, index, kShortRun);
    } else {
      std::memset(out + i, index, run);
    }
    i += run;
  }
  return true;
}

// ToPalette for an indexed image: the same indices and palette, numbered
// in order of first use, through a table of the image's own palette entries
// instead of a colour search. Entries of one colour take one index. One
// pass, one look-up a pixel and a branch taken only at an entry's first use:
// text rows are short runs, where a loop over runs mispredicts at each.
bool IndexedToPalette(const SubtitleImage& image, std::vector<uint8_t>& indices, Palette& palette) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  const size_t entries = image.palette.size();
  if (entries > 256 || image.indices.size() != pixels) return false;
  // -1: not met yet; -2: no such entry.
  int16_t number[256];
  std::fill(std::begin(number), std::end(number), int16_t{-2});
  std::fill(number, number + entries, int16_t{-1});
  int16_t numberOfColour[256];  // by the first entry of each colour
  std::fill(std::begin(numberOfColour), std::end(numberOfColour), int16_t{-1});
  palette.count = 0;
  indices.resize(pixels);
  const uint8_t* in = image.indices.data();
  uint8_t* out = indices.data();
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t entry = in[i];
    if (number[entry] < 0) {
      if (number[entry] == -2) return false;
      size_t first = entry;
      for (size_t f = 0; f < entry; ++f) {
        if (image.palette[f] == image.palette[entry]) {
          first = f;
          break;
        }
      }
      if (numberOfColour[first] < 0) {
        palette.colours[palette.count] = image.palette[entry];
        numberOfColour[first] = static_cast<int16_t>(palette.count++);
      }
      number[entry] = numberOfColour[first];
    }
    out[i] = static_cast<uint8_t>(number[entry]);
  }
  return true;
}

png_voidp AllocateFor(png_structp png, png_alloc_size_t size) {
  return static_cast<PngEncoder*>(png_get_mem_ptr(png))->Allocate(size);
}

void FreeFor(png_structp png, png_voidp block) {
  static_cast<PngEncoder*>(png_get_mem_ptr(png))->Free(block);
}

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

struct WriteStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStruct() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

// libpng reports errors by longjmp; the handler keeps C++ objects out of the
// jumped-over frames by doing all encoding in this one function.
bool EncodeRows(WriteStruct& out, const SubtitleImage& image, const PngSettings& settings,
                const Palette* palette, const uint8_t* indices, std::vector<uint8_t>& png) {
  if (setjmp(png_jmpbuf(out.png))) return false;
  png_set_write_fn(out.png, &png, Append, NoFlush);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) {
    png_color colours[256];
    png_byte alphas[256];
    for (int i = 0; i < palette->count; ++i) {
      const uint32_t c = palette->colours[i];  // 0xAARRGGBB
      colours[i] = png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                             static_cast<png_byte>(c)};
      alphas[i] = static_cast<png_byte>(c >> 24);
    }
    png_set_PLTE(out.png, out.info, colours, palette->count);
    png_set_tRNS(out.png, out.info, alphas, palette->count, nullptr);
  }
  png_set_filter(out.png, PNG_FILTER_TYPE_BASE, settings.filters);
  png_set_compression_level(out.png, settings.level);
  png_set_compression_strategy(out.png, settings.strategy);
  png_write_info(out.png, out.info);
  if (palette != nullptr) {
    for (int32_t row = 0; row < image.height; ++row) {
      png_write_row(out.png,
                    const_cast<png_bytep>(indices) + static_cast<size_t>(image.width) * row);
    }
  } else {
    // The canvas keeps blue first; PNG wants red first.
    png_set_bgr(out.png);
    const size_t stride = static_cast<size_t>(image.width) * 4;
    for (int32_t row = 0; row < image.height; ++row) {
      png_write_row(out.png, const_cast<png_bytep>(image.bgra.data()) + stride * row);
    }
  }
  png_write_end(out.png, nullptr);
  return true;
}

}  // namespace

PngEncoder::PngEncoder(const PngSettings& settings) : settings_(settings) {}

PngEncoder::~PngEncoder() {
  for (const Block& block : idle_) std::free(block.memory);
  for (const Block& block : lent_) std::free(block.memory);
}

void* PngEncoder::Allocate(size_t size) {
  // libpng and zlib ask for the same few sizes for every image.
  for (size_t i = 0; i < idle_.size(); ++i) {
    if (idle_[i].size == size) {
      lent_.push_back(idle_[i]);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
      return lent_.back().memory;
    }
  }
  void* memory = std::malloc(size);
  if (memory != nullptr) lent_.push_back(Block{size, memory});
  return memory;
}

void PngEncoder::Free(void* memory) {
  if (memory == nullptr) return;
  for (size_t i = 0; i < lent_.size(); ++i) {
    if (lent_[i].memory == memory) {
      idle_.push_back(lent_[i]);
      lent_.erase(lent_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

bool PngEncoder::Encode(const SubtitleImage& image, std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  last_ = PaletteView{};
  const size_t pixels = static_cast<size_t>(std::max(image.width, 0)) * std::max(image.height, 0);
  if (pixels == 0 ||
      (image.Indexed() ? image.indices.size() != pixels : image.bgra.size() != pixels * 4)) {
    error = "empty image";
    return false;
  }
  Palette palette;
  // Settings without a palette, or an index past the palette: as BGRA.
  if (image.Indexed() && !(settings_.palette && IndexedToPalette(image, indices_, palette))) {
    return Encode(InBgra(image), png, error);
  }
  const bool indexed =
      settings_.palette && (image.Indexed() || ToPalette(image, indices_, palette));
  const bool direct = indexed && !throughLibpng_ && settings_.filters == PNG_FILTER_UP &&
                      settings_.level == 1 && settings_.strategy == Z_RLE;
  if (direct) {
    if (!indexedCoder_.Encode(image.width, image.height, indices_.data(), palette.colours,
                              palette.count, png)) {
      error = "zlib failed";
      return false;
    }
  } else {
    WriteStruct out;
    out.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, this,
                                        AllocateFor, FreeFor);
    if (out.png != nullptr) out.info = png_create_info_struct(out.png);
    if (out.png == nullptr || out.info == nullptr) {
      error = "libpng could not start";
      return false;
    }
    if (!EncodeRows(out, image, settings_, indexed ? &palette : nullptr, indices_.data(), png)) {
      error = "libpng failed";
      return false;
    }
  }
  if (indexed) {
    std::copy(palette.colours, palette.colours + palette.count, colours_);
    last_ = PaletteView{image.width, image.height, indices_.data(), colours_, palette.count};
  }
  return true;
}

bool PngEncoder::Write(const std::string& path, const SubtitleImage& image, std::string& error) {
  if (!Encode(image, png_, error)) {
    error += " for " + path;
    return false;
  }
  return WriteWholeFile(path, png_.data(), png_.size(), error);
}

bool WritePng(const std::string& path, const SubtitleImage& image, std::string& error) {
  PngEncoder encoder;
  return encoder.Write(path, image, error);
}

}  // namespace velmora::cli
