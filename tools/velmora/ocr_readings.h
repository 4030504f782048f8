// Two readings of one text line at different scales, put together word by
// word: the recogniser is unsure of a word at one scale that it reads surely
// at another.
#ifndef VELMORA_TOOLS_OCR_READINGS_H
#define VELMORA_TOOLS_OCR_READINGS_H

#include <cstddef>
#include <string>
#include <vector>

namespace velmora::cli {

// The words of a line split at single spaces, with their punctuation (an
// empty word between two spaces), and put together again; header only, so
// that the corrections can use them without the recogniser's files.
inline std::vector<std::string> SpaceSeparatedWords(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t space = text.find(' ', start);
    if (space == std::string::npos) space = text.size();
    words.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  return words;
}

// The words put back together, a single space between each two.
inline std::string SpaceJoinedWords(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text += words[i];
  }
  return text;
}

struct OcrReading {
  std::string text;        // UTF-8, words split at single spaces
  std::vector<int> words;  // the confidence (0 to 100) of each word of text
};

// The doubtful words of first (under sure) replaced by the words that second
// gives in their place where those are sure and at least surer points
// surer; when the two have different numbers of words, or a word's
// confidences are missing, first stays as read. Never a difference of case
// alone (the larger image tells c from C, s from S by their height better),
// nor a word that only loses its accents: marks are lost far more often than
// made up ("Eve" for "Ève").
// Answers whether a word was replaced.
bool TakeSurerWords(OcrReading& first, const OcrReading& second, int sure, int surer);

}  // namespace velmora::cli

#endif
