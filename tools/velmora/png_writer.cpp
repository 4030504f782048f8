#include "png_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace velmora::cli {
namespace {

struct PngFile {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (file != nullptr) std::fclose(file);
  }
};

// libpng reports errors by longjmp; the handler keeps C++ objects out of the
// jumped-over frames by doing all writing in this one function.
bool WriteRows(PngFile& out, const SubtitleImage& image, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(out.png))) return false;
  png_init_io(out.png, out.file);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(out.png, out.info);
  // The canvas keeps blue first; PNG wants red first.
  png_set_bgr(out.png);
  png_write_image(out.png, rows.data());
  png_write_end(out.png, nullptr);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const SubtitleImage& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.bgra.size() != static_cast<size_t>(image.width) * image.height * 4) {
    error = "empty image for " + path;
    return false;
  }
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (out.file == nullptr) {
    error = "cannot create " + path;
    return false;
  }
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (out.png != nullptr) out.info = png_create_info_struct(out.png);
  if (out.png == nullptr || out.info == nullptr) {
    error = "libpng could not start writing " + path;
    return false;
  }
  std::vector<png_bytep> rows(image.height);
  for (int32_t row = 0; row < image.height; ++row) {
    rows[row] =
        const_cast<png_bytep>(image.bgra.data()) + static_cast<size_t>(row) * image.width * 4;
  }
  if (!WriteRows(out, image, rows)) {
    error = "libpng failed writing " + path;
    return false;
  }
  if (std::fflush(out.file) != 0 || std::ferror(out.file)) {
    error = "write error on " + path;
    return false;
  }
  return true;
}

}  // namespace velmora::cli
