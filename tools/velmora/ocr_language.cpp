// Naming the tesseract data of a subtitle stream's language.
#include <string_view>

#include "ocr_reader.h"
#include "options.h"

namespace velmora::cli {
namespace {

// ISO 639-2/T codes whose tesseract data goes by another name.
struct LanguageName {
  std::string_view iso;
  std::string_view tesseract;
};
// Looked up after Terminology has run, so "chi" becomes "zho" and then "chi_sim". An empty name
// marks a code that stands for no readable language, and TesseractLanguage hands that "" on.
constexpr LanguageName kRenamed[] = {{"zho", "chi_sim"}, {"nob", "nor"}, {"nno", "nor"},
                                     {"und", ""},        {"mul", ""},    {"zxx", ""},
                                     {"mis", ""},        {"qaa", ""}};

// The terminology code for a bibliographic one; others as they are.
std::string Terminology(const std::string& code) {
  static constexpr std::string_view kPairs[][2] = {
      {"alb", "sqi"}, {"arm", "hye"}, {"baq", "eus"}, {"bur", "mya"}, {"chi", "zho"},
      {"cze", "ces"}, {"dut", "nld"}, {"fre", "fra"}, {"geo", "kat"}, {"ger", "deu"},
      {"gre", "ell"}, {"ice", "isl"}, {"mac", "mkd"}, {"mao", "mri"}, {"may", "msa"},
      {"per", "fas"}, {"rum", "ron"}, {"slo", "slk"}, {"tib", "bod"}, {"wel", "cym"}};
  for (const auto& pair : kPairs) {
    if (SameLanguage(code, pair[0])) return std::string(pair[1]);
  }
  return code;
}

}  // namespace

std::string TesseractLanguage(const std::string& iso639) {
  if (iso639.size() != 3) return "";
  std::string code = Terminology(iso639);
  // Terminology returns a code it does not list unchanged, so "ENG" is still in capitals here, and
  // the comparison with kRenamed below is exact. A digit or sign anywhere rejects the whole code,
  // which keeps characters such as '+' out of the result.
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return "";
  }
  for (const LanguageName& name : kRenamed) {
    if (code == name.iso) return std::string(name.tesseract);
  }
  return code;
}

std::string OcrLanguagePackage(const std::string& language) {
  std::string package = "tesseract-ocr-";
  // Expects one language: a '+' would be copied through, which is why MakeOcrReader passes only
  // the missing part of a combined name.
  for (char c : language) {
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    package.push_back(c);
  }
  return package;
}

}  // namespace velmora::cli
