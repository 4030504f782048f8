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
  bool italic = false;
  std::string colour;  // of the text's fill: "" for white or grey, else "yellow", "cyan", ...
};

struct OcrText {
  std::vector<OcrLine> lines;  // top to bottom
  int confidence = 0;          // of the least sure line
};

class OcrReader {
 public:
  virtual ~OcrReader() = default;
  virtual bool Read(const SubtitleImage& image, OcrText& text, std::string& error) = 0;
};

// Whether this build can read text at all.
bool OcrAvailable();
// Keeps the recogniser's parallel loops on the thread that runs them, for
// the whole process: subtitle lines are small, and its worker threads,
// spinning while they wait, cost several times the CPU of the reading
// itself. Called before any reader is made (and on each thread that reads).
void HoldOcrToOneThread();
// Whether the data of every part of a tesseract language ("fra",
// "deu+eng") is installed; when not, missing names the first part without.
bool OcrLanguageInstalled(const std::string& language, std::string& missing);
// A reader for a tesseract language name ("eng", "deu+eng"); null with a
// reason when the language (or OCR) is not available. Tesseract's own
// messages are kept off the terminal.
std::unique_ptr<OcrReader> MakeOcrReader(const std::string& language, std::string& error);

// The tesseract language for an ISO 639-2 code, bibliographic or
// terminology ("ger" and "deu" give "deu", "chi" gives "chi_sim"); "" for
// codes without one.
std::string TesseractLanguage(const std::string& iso639);
// The Debian package that holds a tesseract language's data
// ("chi_sim" -> "tesseract-ocr-chi-sim").
std::string OcrLanguagePackage(const std::string& language);

}  // namespace velmora::cli

#endif
