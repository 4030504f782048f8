// Text from outside (file and folder names, URLs) made safe to show: on a
// terminal, where control bytes would act, and in HTML declared UTF-8.
#ifndef VELMORA_TOOLS_DISPLAY_TEXT_H
#define VELMORA_TOOLS_DISPLAY_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::cli {

// The length of the valid UTF-8 sequence at text[i] (lead byte 0x80 or more),
// or 0 when the bytes there are not UTF-8.
size_t Utf8Length(std::string_view text, size_t i);

// The text with every control character (C0, DEL, C1) and every byte that is
// not UTF-8 written as \xHH, and a backslash as \\; valid UTF-8 otherwise.
std::string PrintableText(std::string_view text);

}  // namespace velmora::cli

#endif
