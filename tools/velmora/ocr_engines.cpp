#include "ocr_engines.h"

#include <map>
#include <memory>

namespace velmora::cli {
namespace {

struct ThreadReader {
  std::unique_ptr<OcrReader> reader;
  std::string error;  // why it could not be made
};

// The readers of this thread; they go with the thread (a worker ends with
// its pool).
ThreadReader& ReaderOf(const std::string& language) {
  thread_local std::map<std::string, ThreadReader> readers;
  auto found = readers.find(language);
  if (found != readers.end()) return found->second;
  ThreadReader& made = readers[language];
  HoldOcrToOneThread();
  made.reader = MakeOcrReader(language, made.error);
  return made;
}

}  // namespace

OcrEngines::OcrEngines(std::vector<std::string> languages, std::vector<OcrFix> fixes)
    : languages_(std::move(languages)), fixes_(std::move(fixes)) {}

void OcrEngines::Prepare() const {
  for (const std::string& language : languages_) ReaderOf(language);
}

void OcrEngines::Read(const std::string& language, const SubtitleImage& image,
                      PendingText& out) const {
  ThreadReader& reader = ReaderOf(language);
  out.done = true;
  if (reader.reader == nullptr) {
    out.error = reader.error;
    return;
  }
  if (!reader.reader->Read(image, out.text, out.error)) return;
  for (OcrLine& line : out.text.lines) line.text = CorrectedLine(line.text, language, fixes_);
}

}  // namespace velmora::cli
