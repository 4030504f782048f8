// DVB text (service and provider names of the SDT) to UTF-8, by the character
// tables of ETSI EN 300 468 Annex A.
#ifndef VELMORA_TOOLS_DVB_TEXT_H
#define VELMORA_TOOLS_DVB_TEXT_H

#include <cstddef>
#include <string>

namespace velmora::cli {

// The name in bytes[0, capacity) (NUL-padded, as the library hands it over),
// selected by its leading bytes: none (table 00, ISO/IEC 6937), 0x01-0x0B
// (ISO/IEC 8859-5 to -15), 0x10 0x00 N (ISO/IEC 8859-N), 0x11 and 0x14
// (ISO/IEC 10646 BMP, two bytes each), 0x12 (KS X 1001), 0x13 (GB 2312),
// 0x15 (UTF-8); 0x1F (a registered encoding_type_id) is named, not decoded.
// The control codes of Annex A.1 go: CR/LF becomes a space, the rest (emphasis
// on and off) is dropped. Bytes a table does not define become U+FFFD.
std::string DvbTextToUtf8(const char* bytes, size_t capacity);

}  // namespace velmora::cli

#endif
