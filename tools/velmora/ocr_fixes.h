// Corrections of what OCR reads that can be shown to be right from the text
// around them: digits and letters that look alike, chosen by the word they
// stand in; spaces around punctuation as the language sets them; and a
// user's own list of replacements (--ocr-fixes FILE).
#ifndef VELMORA_TOOLS_OCR_FIXES_H
#define VELMORA_TOOLS_OCR_FIXES_H

#include <string>
#include <vector>

namespace velmora::cli {

struct OcrFix {
  std::string from;
  std::string to;
};

// Reads a replacement list: one "FROM<tab>TO" a line (TO may be empty),
// lines starting with # and empty lines ignored. On failure answers false
// with a reason naming the file and line.
bool ReadOcrFixes(const std::string& path, std::vector<OcrFix>& fixes, std::string& error);

// A read line corrected: look-alikes (O/0, l/I/1/|, S/5) by their word,
// spaces by the punctuation of language (a tesseract name such as "fra" or
// "deu+eng"; the first part counts), then fixes in their order.
std::string CorrectedLine(const std::string& text, const std::string& language,
                          const std::vector<OcrFix>& fixes);

}  // namespace velmora::cli

#endif
