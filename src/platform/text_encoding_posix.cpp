/*
 * Converts through iconv: the encoding selects a converter name, and the bytes then pass in rounds
 * through a small fixed buffer into out.
 */
#include <errno.h>
#include <iconv.h>

#include <string>

#include "platform/text_encoding.h"

namespace velmora::platform {

bool AppendAsUtf8(TextEncoding encoding, int part, std::string_view bytes, std::string& out) {
  std::string name;
  switch (encoding) {
    case TextEncoding::kIso6937:
      name = "ISO_6937";
      break;
    case TextEncoding::kIso8859:
      // ISO 8859 has no part 12 and ends at part 16.
      if (part < 1 || part > 16 || part == 12) return false;
      name = "ISO-8859-" + std::to_string(part);
      break;
    case TextEncoding::kKsx1001:
      name = "EUC-KR";
      break;
    case TextEncoding::kGb2312:
      name = "EUC-CN";
      break;
  }
  iconv_t converter = iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv takes its input through a non-const pointer, hence the copy.
  std::string input(bytes);
  char* in = input.data();
  size_t inLeft = input.size();
  char buffer[256];
  while (inLeft > 0) {
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    const size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
    // Done before the result is looked at, since characters converted ahead of a bad byte are
    // already in buffer.
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done != static_cast<size_t>(-1)) break;
    // Only the buffer was full: in and inLeft have moved on, so the next round continues from
    // there.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (cut short): one byte is passed over.
    out += "\xEF\xBF\xBD";
    ++in;
    --inLeft;
  }
  iconv_close(converter);
  return true;
}

}  // namespace velmora::platform
