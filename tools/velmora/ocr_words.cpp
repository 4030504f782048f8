#include "ocr_words.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "ocr_readings.h"

namespace velmora::cli {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A byte of a word: an ASCII letter or a byte of a UTF-8 letter.
bool IsWordByte(char c) { return IsAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80; }

std::string FirstPart(const std::string& language) {
  return language.substr(0, language.find('+'));
}

}  // namespace

OcrWordList::OcrWordList(std::string text) : text_(std::move(text)) {
  // Each word ends at a newline, the last one too.
  if (!text_.empty() && text_.back() != '\n') text_.push_back('\n');
  size_t start = 0;
  while (start < text_.size()) {
    size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    size_t last = end;
    // For "lan\r\n" the '\r' itself is overwritten with '\n', so At, which stops at the first
    // newline, yields "lan".
    if (last > start && text_[last - 1] == '\r') --last;
    // Offsets are stored in 32 bits; a text too large for them leaves the list empty.
    if (last > start && text_.size() < UINT32_MAX) {
      text_[last] = '\n';  // (a "\r" before it made the end)
      starts_.push_back(static_cast<uint32_t>(start));
    }
    start = end + 1;
  }
  // Has searches with this same byte order; the two comparisons must stay alike or lookups miss
  // words.
  std::sort(starts_.begin(), starts_.end(),
            [this](uint32_t a, uint32_t b) { return At(a) < At(b); });
}

std::string_view OcrWordList::At(uint32_t start) const {
  const size_t end = text_.find('\n', start);
  return std::string_view(text_).substr(start, end - start);
}

bool OcrWordList::Has(std::string_view word) const {
  const auto found = std::lower_bound(starts_.begin(), starts_.end(), word,
                                      [this](uint32_t a, std::string_view b) { return At(a) < b; });
  return found != starts_.end() && At(*found) == word;
}

std::string WordListPath(const std::string& language) {
  static const std::map<std::string, std::string> kLists = {
      {"eng", "/usr/share/dict/british-english"},
      {"deu", "/usr/share/dict/ngerman"},
      {"fra", "/usr/share/dict/french"},
      {"spa", "/usr/share/dict/spanish"},
  };
  const auto found = kLists.find(FirstPart(language));
  return found == kLists.end() ? "" : found->second;
}

const OcrWordList* InstalledWordList(const std::string& language) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<OcrWordList>> loaded;
  const std::string path = WordListPath(language);
  if (path.empty()) return nullptr;
  // Held while the file is read, so a second thread waits instead of loading it again. Entries are
  // never erased, which keeps the returned pointers valid after the lock is released.
  const std::lock_guard<std::mutex> lock(mutex);
  auto found = loaded.find(path);
  if (found == loaded.end()) {
    std::unique_ptr<OcrWordList> list;
    std::ifstream file(path, std::ios::binary);
    if (file) {
      std::ostringstream text;
      text << file.rdbuf();
      list = std::make_unique<OcrWordList>(text.str());
      if (list->Empty()) list.reset();
    }
    // A missing or empty list is stored as null too, so the file is not tried again in this
    // process.
    found = loaded.emplace(path, std::move(list)).first;
  }
  return found->second.get();
}

std::string CapitalIByWords(const std::string& line, const std::string& language,
                            const OcrWordList& words) {
  if (WordListPath(language).empty()) return line;
  std::vector<std::string> tokens = SpaceSeparatedWords(line);
  bool changed = false;
  for (size_t t = 0; t < tokens.size(); ++t) {
    std::string& token = tokens[t];
    // The word without the quotes, dashes and marks around it.
    size_t start = 0;
    while (start < token.size() && !IsWordByte(token[start])) ++start;
    size_t end = start;
    // An apostrophe belongs to the word only when a letter follows: "lt's" is taken whole, while a
    // closing quote is left out.
    while (end < token.size() &&
           (IsWordByte(token[end]) ||
            (token[end] == '\'' && end + 1 < token.size() && IsWordByte(token[end + 1])))) {
      ++end;
    }
    if (end - start < 2 || token[start] != 'l') continue;
    // Only a word that runs to the token's end but for its punctuation.
    bool closed = true;
    // A token such as "lan-lvan" has letters after the word's end and is left alone.
    for (size_t i = end; i < token.size(); ++i) closed = closed && !IsWordByte(token[i]);
    const std::string rest = token.substr(start + 1, end - start - 1);
    bool small = closed;
    // A capital later in the word, as in "lBM", also leaves the token as read.
    for (char c : rest) small = small && !(c >= 'A' && c <= 'Z');
    if (!small || words.Has("l" + rest) || words.Has("L" + rest)) continue;
    // A unit after a number ("5 lm") is no word of the list either.
    if (t > 0 && !tokens[t - 1].empty() && tokens[t - 1].back() >= '0' &&
        tokens[t - 1].back() <= '9') {
      continue;
    }
    const char second = rest[0];
    // "lvan" is changed on its second letter alone, but "lan" needs "Ian" or "ian" in the list. An
    // apostrophe or accented letter is no consonant here, so "l'ami" stays unless the list has it
    // with I.
    const bool consonant = IsAsciiLetter(second) &&
                           std::string_view("aeiouljyAEIOU").find(second) == std::string_view::npos;
    if (!consonant && !words.Has("I" + rest) && !words.Has("i" + rest)) continue;
    token[start] = 'I';
    changed = true;
  }
  return changed ? SpaceJoinedWords(tokens) : line;
}

}  // namespace velmora::cli
