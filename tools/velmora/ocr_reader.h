// Reading the text of a subtitle image by OCR (tesseract, when the tool is
// built with it).
#ifndef VELMORA_TOOLS_OCR_READER_H
#define VELMORA_TOOLS_OCR_READER_H

#include <memory>
#include <string>
#include <vector>

#include "subtitle_image.h"

namespace velmora::cli {

// Lines below this confidence (0 to 100) are marked as doubtful.
inline constexpr int kLowConfidence = 60;

struct OcrLine {
  std::string text;  // UTF-8
  int confidence = 0;
};

struct OcrText {
  std::vector<OcrLine> lines;  // top to bottom
  int confidence = 0;          // of the whole image
};

class OcrReader {
 public:
  virtual ~OcrReader() = default;
  virtual bool Read(const SubtitleImage& image, OcrText& text, std::string& error) = 0;
};

// Whether this build can read text at all.
bool OcrAvailable();
// A reader for a tesseract language name ("eng", "deu+eng"); null with a
// reason when the language (or OCR) is not available.
std::unique_ptr<OcrReader> MakeOcrReader(const std::string& language, std::string& error);

// The tesseract language for an ISO 639-2 code, bibliographic or
// terminology ("ger" and "deu" give "deu", "chi" gives "chi_sim"); "" for
// codes without one.
std::string TesseractLanguage(const std::string& iso639);

// The image made easy to read: flattened on a black or a white background,
// turned to dark text on light (as tesseract prefers), grey levels, scaled up
// by factor, with a margin. One byte per pixel, rows top first. Which
// background contrasts with the text depends on its fill and its outline, so
// readers try both.
struct GreyImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};
GreyImage PrepareForOcr(const SubtitleImage& image, int32_t factor, bool blackBackground);

}  // namespace velmora::cli

#endif
