// Converting text in a legacy character encoding to UTF-8 through the
// system's converters (iconv; Windows code pages), for the tool's display of
// broadcast names.
#ifndef VELMORA_PLATFORM_TEXT_ENCODING_H
#define VELMORA_PLATFORM_TEXT_ENCODING_H

#include <string>
#include <string_view>

namespace velmora::platform {

enum class TextEncoding {
  kIso6937,  // ISO/IEC 6937, non-spacing diacritics before the letter
  kIso8859,  // ISO/IEC 8859-part
  kKsx1001,  // KS X 1001 in its EUC-KR form
  kGb2312,   // GB 2312 in its EUC-CN form
};

// Appends the bytes converted to UTF-8; a byte sequence the encoding does not
// define becomes U+FFFD. False (nothing appended) when this system has no
// converter for the encoding.
bool AppendAsUtf8(TextEncoding encoding, int part, std::string_view bytes, std::string& out);

}  // namespace velmora::platform

#endif
