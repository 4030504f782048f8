// The OCR readers of the image workers: every thread that reads has its own
// engine per language (an engine serves one thread at a time), made when the
// worker starts so that it is ready before the first subtitle.
#ifndef VELMORA_TOOLS_OCR_ENGINES_H
#define VELMORA_TOOLS_OCR_ENGINES_H

#include <string>
#include <vector>

#include "ocr_fixes.h"
#include "ocr_reader.h"

namespace velmora::cli {

// What a worker read from one subtitle, for the decoding thread to collect
// once the image is written.
struct PendingText {
  bool done = false;
  OcrText text;
  std::string error;  // set when nothing could be read
};

class OcrEngines {
 public:
  // languages: tesseract names whose data is installed.
  OcrEngines(std::vector<std::string> languages, std::vector<OcrFix> fixes);

  // Makes the calling thread's readers (run by each worker as it starts).
  void Prepare() const;
  // Reads image as language on the calling thread's reader, with the
  // corrections applied; the reader is made now if Prepare did not.
  void Read(const std::string& language, const SubtitleImage& image, PendingText& out) const;

 private:
  std::vector<std::string> languages_;
  std::vector<OcrFix> fixes_;
};

}  // namespace velmora::cli

#endif
