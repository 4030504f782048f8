/*
 * Converts by way of UTF-16: code page to wide text, then wide text to UTF-8. Each step is called
 * first without an output buffer to learn the length. Nothing is appended to out until both
 * lengths are known, so a false return leaves it unchanged.
 */
#include <windows.h>

#include <string>

#include "platform/text_encoding.h"

namespace velmora::platform {

namespace {

// Answers 0 where there is no code page. The ISO 8859 pages are numbered by part: part 2 gives
// 28592, part 15 gives 28605.
UINT CodePage(TextEncoding encoding, int part) {
  switch (encoding) {
    case TextEncoding::kIso6937:
      return 20269;
    case TextEncoding::kIso8859:
      // Windows has converters for parts 1 to 9, 13 and 15 only.
      if ((part >= 1 && part <= 9) || part == 13 || part == 15) return 28590 + part;
      return 0;
    case TextEncoding::kKsx1001:
      return 949;
    case TextEncoding::kGb2312:
      return 936;
  }
  return 0;
}

}  // namespace

bool AppendAsUtf8(TextEncoding encoding, int part, std::string_view bytes, std::string& out) {
  const UINT codePage = CodePage(encoding, part);
  if (codePage == 0 || !IsValidCodePage(codePage)) return false;
  // MultiByteToWideChar fails on a length of zero, which would turn empty text into a false
  // return.
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  const int wide = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (wide <= 0) return false;
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), wide);
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, utf8.data(), length, nullptr, nullptr);
  out += utf8;
  return true;
}

}  // namespace velmora::platform
