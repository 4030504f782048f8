// UTF-8 from code points and from UTF-16 text; header only, so that the
// tool, its benches and the tests that read its text share one encoder.
#ifndef VELMORA_TOOLS_UTF8_TEXT_H
#define VELMORA_TOOLS_UTF8_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::cli {

// Appends code (at most U+10FFFF) as one to four bytes.
inline void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code >> 6));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | code >> 12));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | code >> 18));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Appends length UTF-16 units; a surrogate pair becomes one code point, a
// lone surrogate U+FFFD.
template <typename Unit>
void AppendUtf16AsUtf8(std::string& out, const Unit* units, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = static_cast<uint16_t>(units[i]);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length) {
      const uint32_t low = static_cast<uint16_t>(units[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
    AppendUtf8(out, code);
  }
}

}  // namespace velmora::cli

#endif
