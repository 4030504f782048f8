// Transport packets for fuzz targets that wrap their input in a stream.
#ifndef VELMORA_FUZZ_FUZZ_PACKETS_H
#define VELMORA_FUZZ_FUZZ_PACKETS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ts/crc32.h"

namespace velmora::fuzzing {

// Writes the CRC_32 into the last 4 bytes of a section given after its
// pointer_field (pointerAndSection[0]), so that the probe takes it.
inline void SealSection(uint8_t* pointerAndSection, size_t length) {
  if (length < 6) return;
  const uint32_t crc =
      velmora::ts::SectionCrc32(pointerAndSection + 1, static_cast<int32_t>(length - 5));
  for (int k = 0; k < 4; ++k)
    pointerAndSection[length - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
}

// Appends one 188-byte packet, payload only, padded with 0xFF.
inline void PutPacket(std::vector<uint8_t>& out, uint16_t pid, bool start, uint8_t cc,
                      const uint8_t* payload, size_t length) {
  uint8_t packet[188];
  std::memset(packet, 0xFF, sizeof packet);
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8));
  packet[2] = static_cast<uint8_t>(pid);
  packet[3] = static_cast<uint8_t>(0x10 | (cc & 0x0F));
  if (length > 0) std::memcpy(packet + 4, payload, length < 184 ? length : 184);
  out.insert(out.end(), packet, packet + 188);
}

// A PAT section (after its pointer_field) listing program 1 on pmtPid.
inline void PutPat(std::vector<uint8_t>& out, uint16_t pmtPid) {
  uint8_t pat[] = {0x00,
                   0x00,
                   0xB0,
                   0x0D,
                   0x00,
                   0x01,
                   0xC1,
                   0x00,
                   0x00,
                   0x00,
                   0x01,
                   static_cast<uint8_t>(0xE0 | (pmtPid >> 8)),
                   static_cast<uint8_t>(pmtPid),
                   0,
                   0,
                   0,
                   0};
  SealSection(pat, sizeof pat);
  PutPacket(out, 0, true, 0, pat, sizeof pat);
}

// Null packets, so that the framing is found in the first buffer.
inline void PutNullPackets(std::vector<uint8_t>& out, int count) {
  for (int k = 0; k < count; ++k) PutPacket(out, 0x1FFF, false, 0, nullptr, 0);
}

}  // namespace velmora::fuzzing

#endif
