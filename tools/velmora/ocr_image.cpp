// What every OCR build shares: preparing the image and naming the language.
#include <algorithm>
#include <string_view>

#include "ocr_reader.h"
#include "options.h"

namespace velmora::cli {
namespace {

constexpr int32_t kMargin = 12;  // pixels of background around the text, after scaling

// ISO 639-2/T codes whose tesseract data goes by another name.
struct LanguageName {
  std::string_view iso;
  std::string_view tesseract;
};
constexpr LanguageName kRenamed[] = {{"zho", "chi_sim"}, {"und", ""}, {"mul", ""},
                                     {"zxx", ""},        {"mis", ""}, {"qaa", ""}};

// The terminology code for a bibliographic one; others as they are.
std::string Terminology(const std::string& code) {
  static constexpr std::string_view kPairs[][2] = {
      {"alb", "sqi"}, {"arm", "hye"}, {"baq", "eus"}, {"bur", "mya"}, {"chi", "zho"},
      {"cze", "ces"}, {"dut", "nld"}, {"fre", "fra"}, {"geo", "kat"}, {"ger", "deu"},
      {"gre", "ell"}, {"ice", "isl"}, {"mac", "mkd"}, {"mao", "mri"}, {"may", "msa"},
      {"per", "fas"}, {"rum", "ron"}, {"slo", "slk"}, {"tib", "bod"}, {"wel", "cym"}};
  for (const auto& pair : kPairs) {
    if (SameLanguage(code, pair[0])) return std::string(pair[1]);
  }
  return code;
}

}  // namespace

std::string TesseractLanguage(const std::string& iso639) {
  if (iso639.size() != 3) return "";
  std::string code = Terminology(iso639);
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return "";
  }
  for (const LanguageName& name : kRenamed) {
    if (code == name.iso) return std::string(name.tesseract);
  }
  return code;
}

GreyImage PrepareForOcr(const SubtitleImage& image, int32_t factor, bool blackBackground) {
  GreyImage out;
  if (image.width <= 0 || image.height <= 0 || factor <= 0) return out;
  const size_t count = static_cast<size_t>(image.width) * image.height;
  std::vector<double> luma(count), alpha(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &image.bgra[i * 4];
    luma[i] = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
    alpha[i] = p[3] / 255.0;
  }
  const double background = blackBackground ? 0 : 255;
  std::vector<double> flat(count);
  for (size_t i = 0; i < count; ++i) {
    double value = luma[i] * alpha[i] + background * (1 - alpha[i]);
    if (background == 0) value = 255 - value;  // dark text on light, as tesseract prefers
    flat[i] = value;
  }
  out.width = image.width * factor + 2 * kMargin;
  out.height = image.height * factor + 2 * kMargin;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 255);
  // Bilinear scaling keeps the strokes' edges smooth for the recogniser.
  for (int32_t y = 0; y < image.height * factor; ++y) {
    const double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, image.height - 1.0);
    const int32_t y0 = static_cast<int32_t>(sy);
    const int32_t y1 = std::min(y0 + 1, image.height - 1);
    const double fy = sy - y0;
    for (int32_t x = 0; x < image.width * factor; ++x) {
      const double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, image.width - 1.0);
      const int32_t x0 = static_cast<int32_t>(sx);
      const int32_t x1 = std::min(x0 + 1, image.width - 1);
      const double fx = sx - x0;
      const auto at = [&](int32_t row, int32_t column) {
        return flat[static_cast<size_t>(row) * image.width + column];
      };
      const double value = (at(y0, x0) * (1 - fx) + at(y0, x1) * fx) * (1 - fy) +
                           (at(y1, x0) * (1 - fx) + at(y1, x1) * fx) * fy;
      out.pixels[static_cast<size_t>(y + kMargin) * out.width + x + kMargin] =
          static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
    }
  }
  return out;
}

}  // namespace velmora::cli
