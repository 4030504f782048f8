// OCR in a build without the tesseract library: none.
#include "ocr_reader.h"

namespace velmora::cli {

bool OcrAvailable() { return false; }

void HoldOcrToOneThread() {}

bool OcrLanguageInstalled(const std::string& language, std::string& missing) {
  missing = language;
  return false;
}

std::unique_ptr<OcrReader> MakeOcrReader(const std::string& language, std::string& error) {
  (void)language;
  error =
      "this build of velmora has no OCR: build it with the tesseract library (libtesseract-dev) "
      "for --text, --srt and --vtt";
  return nullptr;
}

}  // namespace velmora::cli
