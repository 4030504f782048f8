// OCR through the tesseract library.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "ocr_reader.h"

namespace velmora::cli {
namespace {

// Tesseract reads glyphs of 20 to 40 pixels best; subtitle images seldom
// come smaller, but a small one is scaled up to that size.
constexpr int32_t kReadableHeight = 24;
// A reading this sure is taken without trying other preparations.
constexpr int kSure = 85;
constexpr int kClearlySurer = 10;

int32_t ScaleFor(const SubtitleImage& image) {
  if (image.height <= 0 || image.height >= kReadableHeight) return 1;
  return (kReadableHeight + image.height - 1) / image.height;
}

std::string Trimmed(const char* text) {
  std::string s = text == nullptr ? "" : text;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

class TesseractReader final : public OcrReader {
 public:
  bool Init(const std::string& language, std::string& error) {
    // Data files from the system's tessdata; no configuration files read.
    if (api_.Init(nullptr, language.c_str(), tesseract::OEM_LSTM_ONLY) != 0 ||
        !AllLoaded(language)) {
      error = "tesseract has no data for \"" + language + "\" (install tesseract-ocr-" +
              language.substr(0, language.find('+')) + ")";
      return false;
    }
    api_.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    return true;
  }

  bool Read(const SubtitleImage& image, OcrText& text, std::string& error) override {
    text = OcrText{};
    bool any = false;
    // Subtitles are light text with a dark outline: on black the outline
    // merges with the background. Dark text reads on white, and a doubtful
    // reading is tried again larger; the reading tesseract is surest of wins.
    const int32_t scale = ScaleFor(image);
    const struct {
      int32_t scale;
      bool black;
    } attempts[] = {{scale, true}, {scale, false}, {scale * 2, true}};
    for (const auto& attempt : attempts) {
      if (any && text.confidence >= kSure) break;
      OcrText candidate;
      if (!ReadOn(PrepareForOcr(image, attempt.scale, attempt.black), candidate, error)) continue;
      // Confidence says little across preparations: another must be clearly surer.
      if (!any || candidate.confidence > text.confidence + kClearlySurer) {
        text = std::move(candidate);
      }
      any = true;
    }
    return any;
  }

 private:
  // Init succeeds with the languages it found; each one asked for must be.
  bool AllLoaded(const std::string& language) {
    std::vector<std::string> loaded;
    api_.GetLoadedLanguagesAsVector(&loaded);
    size_t start = 0;
    while (start <= language.size()) {
      size_t plus = language.find('+', start);
      if (plus == std::string::npos) plus = language.size();
      const std::string wanted = language.substr(start, plus - start);
      bool found = false;
      for (const std::string& name : loaded) found = found || name == wanted;
      if (!found) return false;
      start = plus + 1;
    }
    return true;
  }

  bool ReadOn(const GreyImage& grey, OcrText& text, std::string& error) {
    if (grey.width == 0) {
      error = "empty image";
      return false;
    }
    api_.SetImage(grey.pixels.data(), grey.width, grey.height, 1, grey.width);
    api_.SetSourceResolution(300);
    if (api_.Recognize(nullptr) != 0) {
      error = "tesseract could not read the image";
      return false;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (it != nullptr) {
      do {
        std::unique_ptr<char[]> line(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        const std::string value = Trimmed(line.get());
        if (value.empty()) continue;
        text.lines.push_back(
            {value, static_cast<int>(it->Confidence(tesseract::RIL_TEXTLINE) + 0.5f)});
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    text.confidence = api_.MeanTextConf();
    api_.Clear();
    return true;
  }

  tesseract::TessBaseAPI api_;
};

}  // namespace

bool OcrAvailable() { return true; }

std::unique_ptr<OcrReader> MakeOcrReader(const std::string& language, std::string& error) {
#ifdef _OPENMP
  // Subtitle images are small: the recogniser's worker threads gain nothing
  // and, spinning while they wait, slow a run on a busy machine tenfold.
  omp_set_num_threads(1);
#endif
  auto reader = std::make_unique<TesseractReader>();
  // English beside another language reads digits and Latin capitals of
  // subtitle fonts more surely; without its data, the language alone.
  const bool alone = language == "eng" || language.find('+') != std::string::npos;
  if (!alone && reader->Init(language + "+eng", error)) return reader;
  reader = std::make_unique<TesseractReader>();
  if (!reader->Init(language, error)) return nullptr;
  return reader;
}

}  // namespace velmora::cli
