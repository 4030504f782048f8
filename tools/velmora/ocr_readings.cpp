/*
 * Merges two recognitions of the same line by word position. TakeSurerWords splits both texts and
 * requires that words and confidences pair up one to one. It then copies a word and its confidence
 * from the second reading where the thresholds allow it and the difference is more than case or
 * lost accents. The first reading is edited in place, and its text is rebuilt only when a word was
 * replaced.
 */
#include "ocr_readings.h"

namespace velmora::cli {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameButCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The word with the marks of its Latin-1 letters taken off ("Ève" -> "Eve").
std::string Unmarked(const std::string& word) {
  // U+00C0 to U+00FF, by their base letter ('*' for those without one).
  static constexpr char kBase[] =
      "AAAAAA*CEEEEIIII"
      "DNOOOOO*OUUUUY**"
      "aaaaaa*ceeeeiiii"
      "dnooooo*ouuuuy*y";
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    const auto lead = static_cast<unsigned char>(word[i]);
    if ((lead == 0xC3) && i + 1 < word.size()) {
      const auto next = static_cast<unsigned char>(word[i + 1]);
      // These letters are 0xC3 and a second byte from 0x80 to 0xBF in UTF-8, so that byte indexes
      // kBase: "È" is C3 88, index 8, 'E'. A letter marked '*' is copied through byte by byte.
      if (next >= 0x80 && next <= 0xBF && kBase[next - 0x80] != '*') {
        out.push_back(kBase[next - 0x80]);
        ++i;
        continue;
      }
    }
    out.push_back(word[i]);
  }
  return out;
}

}  // namespace

bool TakeSurerWords(OcrReading& first, const OcrReading& second, int sure, int surer) {
  std::vector<std::string> ours = SpaceSeparatedWords(first.text);
  const std::vector<std::string> theirs = SpaceSeparatedWords(second.text);
  if (ours.size() != theirs.size() || first.words.size() != ours.size() ||
      second.words.size() != theirs.size()) {
    return false;
  }
  bool changed = false;
  for (size_t i = 0; i < ours.size(); ++i) {
    // With sure 85 and surer 5, a word at 82 stays against 86 (87 is needed) and gives way to 88.
    if (first.words[i] >= sure || second.words[i] < sure ||
        second.words[i] < first.words[i] + surer || SameButCase(ours[i], theirs[i]) ||
        theirs[i] == Unmarked(ours[i])) {
      continue;
    }
    ours[i] = theirs[i];
    first.words[i] = second.words[i];
    changed = true;
  }
  if (!changed) return false;
  first.text = SpaceJoinedWords(ours);
  return true;
}

}  // namespace velmora::cli
