// OCR through the tesseract library.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "ocr_image.h"
#include "ocr_reader.h"
#include "ocr_readings.h"
#include "ocr_words.h"

namespace velmora::cli {
namespace {

std::string Trimmed(const char* text) {
  std::string s = text == nullptr ? "" : text;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

// Tesseract prints its diagnostics (a missing data file, a small image) on
// standard error unless its debug file is this name; the tool reports what
// matters in its own words. The setting is global to the library: made once,
// before any engine starts on any thread.
void SilenceTesseract() {
  static std::once_flag once;
  std::call_once(once, [] {
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
  });
}

std::vector<std::string> Parts(const std::string& language) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= language.size()) {
    size_t plus = language.find('+', start);
    if (plus == std::string::npos) plus = language.size();
    parts.push_back(language.substr(start, plus - start));
    start = plus + 1;
  }
  return parts;
}

// A reading this sure is taken as it is; a less sure one is tried again
// with English beside the language, and the surer reading wins.
constexpr int kSure = 85;
// A doubtful word (under kSure) is replaced by the word a second reading at
// another scale gives in its place only when that one is sure and this much
// surer: the readings of a clean word differ by a few points either way.
constexpr int kSurer = 5;

struct Reading {
  OcrLine line;
  std::vector<int> words;  // the confidence of each word of line.text
};

class TesseractReader final : public OcrReader {
 public:
  // English beside another language reads digits and Latin capitals of
  // subtitle fonts more surely, and the language alone its accents: the
  // second engine, when English data is installed, rereads doubtful lines.
  bool Init(const std::string& language, const std::string& withEnglish, std::string& error) {
    SilenceTesseract();
    language_ = language;
    // Data files from the system's tessdata; no configuration files read.
    if (!Start(api_, language)) {
      error = "tesseract could not load \"" + language + "\"";
      return false;
    }
    helped_ = !withEnglish.empty() && Start(helper_, withEnglish);
    words_ = InstalledWordList(language);
    return true;
  }

  bool Read(const SubtitleImage& image, OcrText& text, std::string& error) override {
    text = OcrText{};
    const std::vector<OcrLineImage> lines = TextLinesForOcr(image);
    if (lines.empty()) {
      error = "no text found in the image";
      return false;
    }
    int least = 100;
    for (const OcrLineImage& line : lines) {
      Reading out;
      if (!ReadLine(api_, line, out, error)) return false;
      if (out.line.confidence < kSure && helped_) {
        Reading second;
        if (ReadLine(helper_, line, second, error) &&
            second.line.confidence > out.line.confidence) {
          out = std::move(second);
        }
      }
      if (!line.other.empty() && !out.words.empty() &&
          *std::min_element(out.words.begin(), out.words.end()) < kSure) {
        Reading second;
        if (ReadPixels(api_, line.other.data(), line.otherWidth, line.otherHeight, second, error)) {
          OcrReading merged{out.line.text, out.words};
          if (TakeSurerWords(merged, {second.line.text, second.words}, kSure, kSurer)) {
            int sum = 0;
            for (int word : merged.words) sum += word;
            out.line.text = std::move(merged.text);
            out.line.confidence = sum / static_cast<int>(merged.words.size());
          }
        }
      }
      if (words_ != nullptr) out.line.text = CapitalIByWords(out.line.text, language_, *words_);
      out.line.italic = line.italic;
      out.line.colour = line.colour;
      if (out.line.text.empty()) continue;  // specks
      least = std::min(least, out.line.confidence);
      text.lines.push_back(std::move(out.line));
    }
    text.confidence = text.lines.empty() ? 0 : least;
    return true;
  }

 private:
  static bool Start(tesseract::TessBaseAPI& api, const std::string& language) {
    if (api.Init(nullptr, language.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return false;
    // Each prepared image holds one line of text.
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    return true;
  }

  // An italic line is read both upright and as drawn; the surer reading counts.
  bool ReadLine(tesseract::TessBaseAPI& api, const OcrLineImage& line, Reading& out,
                std::string& error) {
    if (!ReadPixels(api, line.pixels.data(), line.width, line.height, out, error)) return false;
    Reading drawn;
    if (line.italic &&
        ReadPixels(api, line.drawn.data(), line.drawnWidth, line.height, drawn, error) &&
        drawn.line.confidence > out.line.confidence) {
      out = std::move(drawn);
    }
    return true;
  }

  bool ReadPixels(tesseract::TessBaseAPI& api, const uint8_t* pixels, int32_t width, int32_t height,
                  Reading& out, std::string& error) {
    api.SetImage(pixels, width, height, 1, width);
    api.SetSourceResolution(300);
    std::unique_ptr<char[]> read(api.GetUTF8Text());
    if (read == nullptr) {
      error = "tesseract could not read the image";
      api.Clear();
      return false;
    }
    out.line.text = Trimmed(read.get());
    out.line.confidence = std::clamp(api.MeanTextConf(), 0, 100);
    out.words.clear();
    if (const std::unique_ptr<int[]> words{api.AllWordConfidences()}) {
      for (const int* word = words.get(); *word >= 0; ++word) out.words.push_back(*word);
    }
    ShownByTheImage(api, pixels, width, height, out.line.text, out.words);
    DropUnmarkedApostrophe(pixels, width, height, out.line.text);
    api.Clear();
    return true;
  }

  // What the image of each word shows and the recogniser missed: the case of
  // a first letter that only its height tells ("En Casa"), and the space
  // between a number and its unit ("20h" for "20 h"), against the gaps
  // between the line's words. Where the iterator's words are not those of
  // text, text stays as read. A word split in two keeps its confidence for
  // both (confidences stay one a word).
  void ShownByTheImage(tesseract::TessBaseAPI& api, const uint8_t* pixels, int32_t width,
                       int32_t height, std::string& text, std::vector<int>& confidences) {
    std::vector<std::string> words = SpaceSeparatedWords(text);
    const std::unique_ptr<tesseract::ResultIterator> word(api.GetIterator());
    if (word == nullptr || word->Empty(tesseract::RIL_WORD)) return;
    std::vector<WordBox> boxes;
    do {
      const std::unique_ptr<char[]> read(word->GetUTF8Text(tesseract::RIL_WORD));
      WordBox box;
      if (boxes.size() >= words.size() || read == nullptr || words[boxes.size()] != read.get() ||
          !word->BoundingBox(tesseract::RIL_WORD, &box.left, &box.top, &box.right, &box.bottom)) {
        return;
      }
      boxes.push_back(box);
    } while (word->Next(tesseract::RIL_WORD));
    if (boxes.size() != words.size() || confidences.size() != words.size()) return;
    std::vector<int32_t> gaps;
    for (size_t i = 0; i + 1 < boxes.size(); ++i)
      gaps.push_back(boxes[i + 1].left - boxes[i].right);
    int32_t wordGap = 0;
    if (!gaps.empty()) {
      std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
      wordGap = gaps[gaps.size() / 2];
    }
    const int32_t xHeight = XHeightOf(pixels, width, height, boxes, words);
    bool changed = false;
    std::vector<std::string> out;
    std::vector<int> sure;
    for (size_t i = 0; i < words.size(); ++i) {
      changed = CaseByHeight(pixels, width, height, boxes[i], words[i]) || changed;
      changed = AccentsByMarks(pixels, width, height, boxes[i], words[i]) || changed;
      changed = DashByLength(pixels, width, height, boxes[i], xHeight, words[i]) || changed;
      changed = PlainByMarks(pixels, width, height, boxes[i], xHeight, words[i]) || changed;
      if (i > 0 && !words[i - 1].empty() && words[i - 1].back() >= '0' &&
          words[i - 1].back() <= '9') {
        changed = DegreeByMarks(pixels, width, height, boxes[i], words[i]) || changed;
      }
      std::string unit;
      if (wordGap > 0 &&
          SpaceBeforeUnit(pixels, width, height, boxes[i], wordGap, words[i], unit)) {
        changed = true;
        out.push_back(words[i]);
        sure.push_back(confidences[i]);
        words[i] = unit;
      }
      out.push_back(words[i]);
      sure.push_back(confidences[i]);
    }
    if (!changed) return;
    text = SpaceJoinedWords(out);
    confidences = std::move(sure);
  }

  tesseract::TessBaseAPI api_;
  tesseract::TessBaseAPI helper_;
  bool helped_ = false;
  std::string language_;
  const OcrWordList* words_ = nullptr;
};

}  // namespace

bool OcrAvailable() { return true; }

void HoldOcrToOneThread() {
#ifdef _OPENMP
  // The recogniser asks for a fixed number of threads in its loops, past any
  // omp_set_num_threads; with no level of parallelism allowed to be active
  // (a process-wide setting) every loop runs on the thread that meets it.
  omp_set_max_active_levels(0);
  omp_set_num_threads(1);
#endif
}

bool OcrLanguageInstalled(const std::string& language, std::string& missing) {
  // A start that cannot succeed tells where the data files are looked for;
  // found once.
  static const std::string folder = [] {
    SilenceTesseract();
    tesseract::TessBaseAPI api;
    api.Init(nullptr, "velmora-none", tesseract::OEM_LSTM_ONLY);
    return std::string(api.GetDatapath() == nullptr ? "" : api.GetDatapath());
  }();
  for (const std::string& part : Parts(language)) {
    std::error_code error;
    if (part.empty() ||
        !std::filesystem::is_regular_file(folder + "/" + part + ".traineddata", error)) {
      missing = part;
      return false;
    }
  }
  return true;
}

std::unique_ptr<OcrReader> MakeOcrReader(const std::string& language, std::string& error) {
  HoldOcrToOneThread();
  std::string missing;
  if (!OcrLanguageInstalled(language, missing)) {
    error = "tesseract has no data for \"" + missing + "\" (install " +
            OcrLanguagePackage(missing) + ")";
    return nullptr;
  }
  std::string withEnglish;
  if (language.find("eng") == std::string::npos &&
      OcrLanguageInstalled(language + "+eng", missing)) {
    withEnglish = language + "+eng";
  }
  auto reader = std::make_unique<TesseractReader>();
  if (!reader->Init(language, withEnglish, error)) return nullptr;
  return reader;
}

}  // namespace velmora::cli
