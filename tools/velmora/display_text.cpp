/*
 * Walks a string from front to back and copies what may be shown, while AppendEscaped spells out
 * the rest. For bytes from 0x80 up, Utf8Length decides whether a whole character starts there.
 */
#include "display_text.h"

#include <cstdint>
#include <cstdio>

namespace velmora::cli {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

}  // namespace

size_t Utf8Length(std::string_view text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // Indexed by length: C0 80 decodes to 0, under the 0x80 a two-byte form must reach, so it is
  // refused as overlong.
  constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  return length;
}

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7F) {
      AppendEscaped(out, u);
    } else if (u == '\\') {
      // Doubled so that a literal \x41 in the text cannot be taken for an escaped byte.
      out += "\\\\";
    } else if (u < 0x80) {
      out.push_back(text[i]);
    } else if (const size_t length = Utf8Length(text, i); length == 0) {
      // Only this byte is escaped; the next is judged afresh, so a broken lead does not swallow an
      // ASCII letter after it.
      AppendEscaped(out, u);
    } else if (length == 2 && u == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080 to U+009F: the C1 controls, which terminals act on too.
      AppendEscaped(out, u);
      AppendEscaped(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length - 1;
    }
  }
  return out;
}

}  // namespace velmora::cli
