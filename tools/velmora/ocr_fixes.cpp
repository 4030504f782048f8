#include "ocr_fixes.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>

#include "ocr_readings.h"

namespace velmora::cli {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
// The length of the UTF-8 letter at text[at] (accented Latin, Greek,
// Cyrillic), or of the ASCII letter, digit or bar; 0 for anything else.
size_t WordCharLength(const std::string& text, size_t at) {
  const char c = text[at];
  if (IsDigit(c) || IsUpper(c) || IsLower(c) || c == '|') return 1;
  const auto lead = static_cast<unsigned char>(c);
  if (lead < 0xC2 || lead > 0xDF || at + 1 >= text.size()) return 0;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  if ((next & 0xC0) != 0x80) return 0;
  const uint32_t point = ((lead & 0x1Fu) << 6) | (next & 0x3Fu);
  const bool letter = (point >= 0xC0 && point <= 0x24F && point != 0xD7 && point != 0xF7) ||
                      (point >= 0x370 && point <= 0x52F);
  return letter ? 2 : 0;
}
// Letters that OCR confuses with digits, and those digits.
bool LooksLikeDigit(char c) {
  return c == 'O' || c == 'o' || c == 'l' || c == 'I' || c == '|' || c == 'S';
}
bool LooksLikeLetter(char c) { return c == '0' || c == '1' || c == '5'; }

char AsDigit(char c) {
  switch (c) {
    case 'O':
    case 'o':
      return '0';
    case 'l':
    case 'I':
    case '|':
      return '1';
    case 'S':
      return '5';
    default:
      return c;
  }
}

// A look-alike inside a word takes the case of the letters beside it.
char AsLetter(char c, bool lowerAround) {
  switch (c) {
    case '0':
      return lowerAround ? 'o' : 'O';
    case '1':
    case '|':
      return lowerAround ? 'l' : 'I';
    case '5':
      return lowerAround ? 's' : 'S';
    default:
      return c;
  }
}

void FixWord(std::string& word, bool apostropheAfter) {
  int firmLetters = 0, firmDigits = 0, digits = 0;
  for (char c : word) {
    if (IsDigit(c)) ++digits;
    if (IsDigit(c) && !LooksLikeLetter(c)) ++firmDigits;
    if (!IsDigit(c) && !LooksLikeDigit(c)) ++firmLetters;
  }
  // A number: digits and look-alikes only, with a digit among them, or a
  // capital O beside a small l ("Ol": no word is written so; "lo" is).
  const bool mixedCase = word.find('O') != std::string::npos && word.find('l') != std::string::npos;
  const bool number = firmLetters == 0 && (digits > 0 || mixedCase);
  if (number) {
    for (char& c : word) c = AsDigit(c);
    return;
  }
  // A capital O after a digit, before another or the word's end, is a zero
  // when the word has no small letters: units and ordinals after a number are
  // written small ("10h30", "2e", "5km"), and no capital O is one ("A4O"
  // is the road A40, "BA2O7" a flight). (The formula "H2O" is read "H20".)
  if (firmDigits > 0) {
    bool small = false;
    for (char c : word) small = small || IsLower(c);
    for (size_t i = 1; i < word.size() && !small; ++i) {
      if (word[i] == 'O' && IsDigit(word[i - 1]) &&
          (i + 1 == word.size() || IsDigit(word[i + 1]) || word[i + 1] == 'O')) {
        word[i] = '0';
      }
    }
    return;  // otherwise "10h30", "2e": digits with letters, as written
  }
  // A number with its unit or ordinal ("1er", "1st", "5km"), as written.
  if (IsDigit(word[0])) {
    size_t end = 0;
    while (end < word.size() && IsDigit(word[end])) ++end;
    bool digitsAfter = false;
    for (size_t i = end; i < word.size(); ++i) digitsAfter = digitsAfter || IsDigit(word[i]);
    if (!digitsAfter) return;
  }
  for (size_t i = 0; i < word.size(); ++i) {
    char& c = word[i];
    if (!IsDigit(c) && c != '|') continue;
    // A word's first letter is a capital; inside, it takes the case around it.
    const bool lowerAround =
        i > 0 && (IsLower(word[i - 1]) || (i + 1 < word.size() && IsLower(word[i + 1])));
    c = AsLetter(c, lowerAround);
  }
  // "l" alone is no word but "I" is (in "l'" it is the article).
  if (word == "l" && !apostropheAfter) word = "I";
  // A capital I between a word's first capital and small letters is a small
  // l ("PIus", "OIivier"): no word is written so. Roman numerals' letters
  // may stand before it ("XIe siècle").
  if (word.size() >= 3 && word[1] == 'I' && IsUpper(word[0]) &&
      std::char_traits<char>::find("IVXLCDM", 7, word[0]) == nullptr && IsLower(word[2])) {
    bool small = true;
    for (size_t i = 3; i < word.size(); ++i)
      small = small && !IsUpper(word[i]) && !IsDigit(word[i]);
    if (small) word[1] = 'l';
  }
}

bool StartsWith(const std::string& text, size_t at, const char* what) {
  return text.compare(at, std::char_traits<char>::length(what), what) == 0;
}

bool IsFrench(const std::string& language) { return language.rfind("fra", 0) == 0; }

// Spaces as the language sets them around punctuation: none before , . ) and
// after ( ¿ ¡, one after a speaker's dash; none before ? ! ; : but in French,
// which sets one there (kept as read: broadcasters do not all write it, and
// "E.Coquerel: B.Cazeneuve" must stay as shown).
std::string Spaced(const std::string& text, const std::string& language) {
  const bool french = IsFrench(language);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (out.empty() || out.back() == ' ') continue;
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      if (next == ',' || next == '.' || next == ')' || next == '\0') continue;
      if (!french && (next == '?' || next == '!' || next == ';' || next == ':')) continue;
      if (StartsWith(out, out.size() >= 2 ? out.size() - 2 : 0, "\xC2\xBF") ||
          StartsWith(out, out.size() >= 2 ? out.size() - 2 : 0, "\xC2\xA1") || out.back() == '(') {
        continue;
      }
      out.push_back(c);
      continue;
    }
    out.push_back(c);
    // A speaker's dash opens the line with a space after it ("- Yes.").
    if (c == '-' && out.size() == 1 && i + 1 < text.size() && text[i + 1] != ' ' &&
        text[i + 1] != '-' && !IsDigit(text[i + 1])) {
      out.push_back(' ');
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A word without an elided article or conjunction before it ("qu'il",
// "l'on", "s'il" give "il", "on"), in small letters.
std::string Bare(const std::string& word) {
  size_t start = word.rfind('\'');
  start = start == std::string::npos ? 0 : start + 1;
  const size_t curly = word.rfind("\xE2\x80\x99");
  if (curly != std::string::npos && curly + 3 > start) start = curly + 3;
  std::string bare = word.substr(start);
  for (char& c : bare) {
    if (IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return bare;
}

bool OneOf(const std::string& word, std::initializer_list<const char*> list) {
  for (const char* item : list) {
    if (word == item) return true;
  }
  return false;
}

// French: after a subject pronoun the word "a" is the verb avoir ("il a",
// "on a", "il y a"), never the preposition "à", which the recogniser
// sometimes reads in its place. "il" and "on" are subjects only; "elle" is
// one unless a preposition stands before it or "à" opens a relative after
// it ("à elle à jouer", "c'est elle à qui").
std::string FrenchVerbA(const std::string& text) {
  std::vector<std::string> words = SpaceSeparatedWords(text);
  bool changed = false;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] != "\xC3\xA0") continue;
    // "il y a", "il n'y a": the subject stands before the "y".
    const size_t subject = Bare(words[i - 1]) == "y" ? i - 2 : i - 1;
    if (subject >= i) continue;  // "y" opens the line
    const std::string& pronoun = words[subject];
    const std::string bare = Bare(pronoun);
    bool verb = OneOf(bare, {"il", "on"});
    if (bare == "elle") {
      const std::string previous = subject >= 1 ? Bare(words[subject - 1]) : "";
      const std::string next = i + 1 < words.size() ? Bare(words[i + 1]) : "";
      const bool elidedDe = (pronoun[0] == 'd' || pronoun[0] == 'D') &&
                            (StartsWith(pronoun, 1, "'") || StartsWith(pronoun, 1, "\xE2\x80\x99"));
      verb = !elidedDe &&
             !OneOf(previous, {"\xC3\xA0", "de", "pour", "avec", "sans", "chez", "par", "sur",
                               "sous", "entre", "vers", "contre", "envers", "selon", "est"}) &&
             !OneOf(next, {"qui", "quoi", "laquelle", "lequel", "lesquelles", "lesquels"});
    }
    if (verb) {
      words[i].assign(1, 'a');  // (not = "a": GCC 12 warns wrongly of overlap)
      changed = true;
    }
  }
  return changed ? SpaceJoinedWords(words) : text;
}

// French: "Ca" and "ca" are no words; the recogniser at times loses the
// cedilla of "Ça", "ça". Not before a full stop or a digit ("ca. 1900", the
// symbol "Ca2+").
std::string FrenchCedilla(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool wordStart = i == 0 || WordCharLength(text, i - 1) == 0;
    // (The byte before may end a two-byte letter: then this is inside a word.)
    const bool afterLetter = i >= 2 && WordCharLength(text, i - 2) == 2;
    const char next = i + 2 < text.size() ? text[i + 2] : '\0';
    if ((c == 'C' || c == 'c') && i + 1 < text.size() && text[i + 1] == 'a' && wordStart &&
        !afterLetter && (i + 2 == text.size() || WordCharLength(text, i + 2) == 0) && next != '.' &&
        next != '\'' && !StartsWith(text, i + 2, "\xE2\x80\x99")) {
      out += c == 'C' ? "\xC3\x87" : "\xC3\xA7";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

bool IsNumberWord(const std::string& word) {
  bool digit = false;
  for (char c : word) {
    if (!IsDigit(c) && c != ',' && c != '.') return false;
    digit = digit || IsDigit(c);
  }
  return digit;
}

// A degree sign that the language's data lacks (Spanish has none) is read as
// an asterisk; between a number and C or F ("6 *C", "40*F") no asterisk is
// written.
std::string DegreeSigns(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t digit = i >= 1 && text[i - 1] == ' ' ? i - 2 : i - 1;
    if (text[i] == '*' && i >= 1 && digit < i && IsDigit(text[digit]) && i + 1 < text.size() &&
        (text[i + 1] == 'C' || text[i + 1] == 'F') &&
        (i + 2 == text.size() || WordCharLength(text, i + 2) == 0)) {
      out += "\xC2\xB0";
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Between a number and the word "of" a quantity's unit stands ("250 ml de
// lait", "250 ml di latte"); the recogniser reads ml as "mi" at times, which
// there is neither a pronoun nor a possessive. English is left alone: "mi" is
// its mile.
std::string Millilitres(const std::string& text, const std::string& language) {
  if (language.rfind("eng", 0) == 0) return text;
  std::vector<std::string> words = SpaceSeparatedWords(text);
  bool changed = false;
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    const std::string& next = words[i + 1];
    if (words[i] == "mi" && IsNumberWord(words[i - 1]) &&
        (OneOf(next, {"de", "di", "du", "des", "del", "dello", "della", "do", "da", "van"}) ||
         StartsWith(next, 0, "d'") || StartsWith(next, 0, "d\xE2\x80\x99"))) {
      words[i].assign("ml");
      changed = true;
    }
  }
  return changed ? SpaceJoinedWords(words) : text;
}

// French and Italian have no word "I": one read with an exclamation mark
// that a small letter follows ("I! fait") is "Il", its l read as "!" (after
// a real "!" a sentence starts with a capital).
std::string SubjectIl(const std::string& text) {
  std::string out = text;
  for (size_t at = out.find("I! "); at != std::string::npos; at = out.find("I! ", at + 1)) {
    const bool wordStart = at == 0 || out[at - 1] == ' ' || out[at - 1] == '-';
    // (A small accented Latin letter is U+00E0 to U+00FF: C3 A0 to C3 BF.)
    const bool smallAccented = at + 4 < out.size() &&
                               static_cast<unsigned char>(out[at + 3]) == 0xC3 &&
                               static_cast<unsigned char>(out[at + 4]) >= 0xA0;
    if (wordStart && at + 3 < out.size() && (IsLower(out[at + 3]) || smallAccented)) {
      out[at + 1] = 'l';
    }
  }
  return out;
}

}  // namespace

bool ReadOcrFixes(const std::string& path, std::vector<OcrFix>& fixes, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "--ocr-fixes " + path + ": cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) {
      error = "--ocr-fixes " + path + " line " + std::to_string(number) +
              ": expected the text read, a tab, and what it should be";
      return false;
    }
    fixes.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  if (file.bad()) {
    error = "--ocr-fixes " + path + ": reading failed";
    return false;
  }
  return true;
}

std::string CorrectedLine(const std::string& text, const std::string& language,
                          const std::vector<OcrFix>& fixes) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (WordCharLength(text, i) == 0) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && WordCharLength(text, end) > 0) end += WordCharLength(text, end);
    std::string word = text.substr(i, end - i);
    FixWord(word,
            end < text.size() && (text[end] == '\'' || StartsWith(text, end, "\xE2\x80\x99")));
    out += word;
    i = end;
  }
  out = Millilitres(DegreeSigns(Spaced(out, language)), language);
  if (IsFrench(language) || language.rfind("ita", 0) == 0) out = SubjectIl(out);
  if (IsFrench(language)) out = FrenchCedilla(FrenchVerbA(out));
  for (const OcrFix& fix : fixes) {
    for (size_t at = out.find(fix.from); at != std::string::npos;
         at = out.find(fix.from, at + fix.to.size())) {
      out.replace(at, fix.from.size(), fix.to);
    }
  }
  return out;
}

}  // namespace velmora::cli
