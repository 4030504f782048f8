// Field access for one 188-byte transport packet (ISO/IEC 13818-1, 2.4.3.2).
// Every function reads only inside the 188 bytes at packet.
#ifndef VELMORA_TS_TS_PACKET_H
#define VELMORA_TS_TS_PACKET_H

#include <cstdint>

namespace velmora::ts {

inline constexpr int kPacketSize = 188;
inline constexpr uint8_t kSyncByte = 0x47;
inline constexpr int64_t kNoTimestamp = -1;

inline uint16_t PacketPid(const uint8_t* packet) {
  return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}
inline bool PayloadUnitStart(const uint8_t* packet) { return (packet[1] & 0x40) != 0; }
inline uint8_t ScramblingControl(const uint8_t* packet) { return packet[3] >> 6; }
inline uint8_t AdaptationFieldControl(const uint8_t* packet) { return (packet[3] >> 4) & 3; }
inline uint8_t ContinuityCounter(const uint8_t* packet) { return packet[3] & 0x0F; }
inline bool HasAdaptationField(const uint8_t* packet) {
  return (AdaptationFieldControl(packet) & 2) != 0;
}
inline bool HasPayload(const uint8_t* packet) { return (AdaptationFieldControl(packet) & 1) != 0; }

// Index of the first payload byte; 188 or more when the adaptation field
// leaves no room.
inline int PayloadOffset(const uint8_t* packet) {
  return HasAdaptationField(packet) ? 5 + packet[4] : 4;
}

// The adaptation field's discontinuity_indicator, false when there is none.
inline bool Discontinuity(const uint8_t* packet) {
  return HasAdaptationField(packet) && packet[4] > 0 && (packet[5] & 0x80) != 0;
}

// The 33-bit program_clock_reference_base, or kNoTimestamp when the packet
// carries no PCR.
inline int64_t PcrBase(const uint8_t* packet) {
  if (!HasAdaptationField(packet) || packet[4] == 0 || (packet[5] & 0x10) == 0) return kNoTimestamp;
  if (packet[4] < 7) return kNoTimestamp;  // flags byte and 6 PCR bytes must fit
  return (static_cast<int64_t>(packet[6]) << 25) | (static_cast<int64_t>(packet[7]) << 17) |
         (static_cast<int64_t>(packet[8]) << 9) | (static_cast<int64_t>(packet[9]) << 1) |
         (packet[10] >> 7);
}

}  // namespace velmora::ts

#endif
