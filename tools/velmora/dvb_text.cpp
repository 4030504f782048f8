#include "dvb_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/text_encoding.h"
#include "utf8_text.h"

namespace velmora::cli {
namespace {

using platform::TextEncoding;

// Annex A.1 control codes: 0x80-0x9F in a one-byte table, 0xE080-0xE09F in
// a two-byte one. Answers the text they stand for in a name.
bool IsControlCode(uint32_t low, const char*& replacement) {
  if (low < 0x80 || low > 0x9F) return false;
  replacement = low == 0x8A ? " " : "";
  return true;
}

// One-byte tables (and GB 2312, whose bytes are all 0xA1 or more): the control
// codes are taken out before the system's converter sees the text.
std::string WithoutControlBytes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const char* replacement = nullptr;
    if (IsControlCode(static_cast<uint8_t>(c), replacement)) {
      out += replacement;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Converted(TextEncoding encoding, int part, std::string_view text) {
  std::string out;
  const std::string bytes = WithoutControlBytes(text);
  if (platform::AppendAsUtf8(encoding, part, bytes, out)) return out;
  // No converter on this system: ASCII stays, the rest is marked.
  out.clear();
  for (const char c : bytes) {
    if (static_cast<uint8_t>(c) < 0x80) {
      out.push_back(c);
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

// ISO/IEC 10646 Basic Multilingual Plane, two bytes big-endian each; the
// padding is a pair of zero bytes.
std::string FromUcs2(std::string_view text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const uint32_t c = static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << 8 |
                       static_cast<uint8_t>(text[i + 1]);
    if (c == 0) break;
    const char* replacement = nullptr;
    if ((c & 0xFF00) == 0xE000 && IsControlCode(c & 0xFF, replacement)) {
      out += replacement;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);  // a surrogate: UCS-2 has none
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

// UTF-8 as sent, with the control codes (U+0080-U+009F, U+E080-U+E09F) out;
// bytes that are not UTF-8 become U+FFFD.
std::string FromUtf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    uint32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && c >= kShortest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
      AppendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    const char* replacement = nullptr;
    if ((c <= 0xFF || (c & 0xFF00) == 0xE000) && IsControlCode(c & 0xFF, replacement)) {
      out += replacement;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string DvbTextToUtf8(const char* bytes, size_t capacity) {
  const std::string_view all(bytes, capacity);
  if (all.empty() || all[0] == 0) return {};
  // Where a one-byte text ends: at its first NUL (the padding).
  auto upToNul = [&](size_t from) {
    const std::string_view rest = all.substr(std::min(from, all.size()));
    return rest.substr(0, rest.find('\0'));
  };
  const uint8_t first = static_cast<uint8_t>(all[0]);
  if (first >= 0x20) return Converted(TextEncoding::kIso6937, 0, upToNul(0));
  if (first >= 0x01 && first <= 0x0B && first != 0x08) {
    return Converted(TextEncoding::kIso8859, first + 4, upToNul(1));
  }
  size_t from = 1;  // where a reserved selector's text starts
  switch (first) {
    case 0x10: {
      const int part =
          capacity >= 3 ? static_cast<uint8_t>(all[1]) << 8 | static_cast<uint8_t>(all[2]) : 0;
      if (part >= 1 && part <= 15 && part != 12) {
        return Converted(TextEncoding::kIso8859, part, upToNul(3));
      }
      from = 3;
      break;
    }
    case 0x11:
    case 0x14:
      return FromUcs2(all.substr(1));
    case 0x12:
      return Converted(TextEncoding::kKsx1001, 0, upToNul(1));
    case 0x13:
      return Converted(TextEncoding::kGb2312, 0, upToNul(1));
    case 0x15:
      return FromUtf8(upToNul(1));
    case 0x1F: {
      char text[64];
      std::snprintf(text, sizeof text, "(text of encoding_type_id 0x%02X, not decoded)",
                    capacity >= 2 ? static_cast<unsigned>(static_cast<uint8_t>(all[1])) : 0u);
      return text;
    }
    default:
      break;
  }
  // A reserved selector: its ASCII is shown, the rest marked.
  std::string out;
  for (const char c : upToNul(from)) {
    if (static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) < 0x7F) {
      out.push_back(c);
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

}  // namespace velmora::cli
