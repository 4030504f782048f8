// CRC_32 of PSI/SI sections (ISO/IEC 13818-1, annex A): polynomial
// 0x04C11DB7, register preset to all ones, no reflection, no final XOR. A
// section with its CRC_32 field included yields 0 when it is intact.
#ifndef VELMORA_TS_CRC32_H
#define VELMORA_TS_CRC32_H

#include <cstdint>

namespace velmora::ts {

uint32_t SectionCrc32(const uint8_t* data, int32_t length);

// True when the whole section (CRC_32 field included) checks.
inline bool SectionCrcPasses(const uint8_t* section, int32_t total) {
  return total >= 4 && SectionCrc32(section, total) == 0;
}

}  // namespace velmora::ts

#endif
