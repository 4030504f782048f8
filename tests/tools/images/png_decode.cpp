/*
 * Decodes a PNG held in memory into tightly packed BGRA rows with libpng. DecodePng owns the
 * libpng structs, the read position and the row pointers, while ReadAll does the reading on them,
 * so an error libpng raises on the way comes back as a plain false.
 */
#include "png_decode.h"

#include <png.h>

#include <cstring>

namespace velmora::testing {
namespace {

struct Source {
  const std::vector<uint8_t>* bytes;
  size_t offset = 0;
};

void ReadBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // png_error does not return but jumps to the setjmp in ReadAll, so the copy runs only when all
  // the bytes asked for are there.
  if (source->offset + length > source->bytes->size()) png_error(png, "truncated");
  std::memcpy(data, source->bytes->data() + source->offset, length);
  source->offset += length;
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// Keeps no local with a destructor, since libpng's jump back would skip it; rows therefore belongs
// to the caller.
bool ReadAll(ReadStruct& in, Source& source, DecodedPng& out, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(in.png))) return false;
  png_set_read_fn(in.png, &source, ReadBytes);
  png_read_info(in.png, in.info);
  out.width = png_get_image_width(in.png, in.info);
  out.height = png_get_image_height(in.png, in.info);
  // Taken before png_read_update_info, so a palette file still reports its palette type.
  out.colourType = png_get_color_type(in.png, in.info);
  png_set_expand(in.png);  // palette to RGB, tRNS to an alpha channel
  png_set_bgr(in.png);
  png_read_update_info(in.png, in.info);
  // A palette or RGB file without transparency has 3 channels here and a 16-bit one keeps its
  // depth: both are refused.
  if (png_get_channels(in.png, in.info) != 4 || png_get_bit_depth(in.png, in.info) != 8) {
    return false;
  }
  out.bgra.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
  rows.resize(out.height);
  for (uint32_t r = 0; r < out.height; ++r) rows[r] = out.bgra.data() + size_t{r} * out.width * 4;
  png_read_image(in.png, rows.data());
  png_read_end(in.png, nullptr);
  return true;
}

}  // namespace

bool DecodePng(const std::vector<uint8_t>& png, DecodedPng& out, std::string& error) {
  out = DecodedPng{};
  ReadStruct in;
  in.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (in.png != nullptr) in.info = png_create_info_struct(in.png);
  if (in.png == nullptr || in.info == nullptr) {
    error = "libpng could not start reading";
    return false;
  }
  Source source{&png};
  std::vector<png_bytep> rows;
  if (!ReadAll(in, source, out, rows)) {
    error = "libpng rejected the PNG or it is not 8-bit RGBA after expansion";
    return false;
  }
  return true;
}

}  // namespace velmora::testing
