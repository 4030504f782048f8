// A language's list of words (Debian's wbritish, wngerman, wfrench,
// wspanish), to choose between readings that differ by one look-alike
// letter: the recogniser reads a capital I as a small l in sans-serif type
// ("lan" for "Ian"), where only the word tells them apart.
#ifndef VELMORA_TOOLS_OCR_WORDS_H
#define VELMORA_TOOLS_OCR_WORDS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

class OcrWordList {
 public:
  // The words of text, one a line ("\r" and empty lines ignored).
  explicit OcrWordList(std::string text);
  // Whether word is in the list as written.
  bool Has(std::string_view word) const;
  bool Empty() const { return starts_.empty(); }

 private:
  std::string_view At(uint32_t start) const;

  std::string text_;
  std::vector<uint32_t> starts_;  // of each word in text_, in byte order of the words
};

// The word list installed for a tesseract language ("eng", "deu+eng": the
// first part counts), read once a process and shared by every reader; null
// when the language has none or it is not installed.
const OcrWordList* InstalledWordList(const std::string& language);
// Where that list lies ("" for a language without one).
std::string WordListPath(const std::string& language);

// A word read with a small l for a capital I at its start ("lan", "lvan",
// "lsla", "lt's"), in a language whose words never begin so: made I where
// the word as read is not in the list and, with I, either is in it or is
// no word at all (l before a consonant other than l, j, y: no word of these
// languages begins so). Words of the list ("lbs", "llama", "lo") stay.
// Answers the line with such words mended.
std::string CapitalIByWords(const std::string& line, const std::string& language,
                            const OcrWordList& words);

}  // namespace velmora::cli

#endif
