// RTP fixed header (RFC 3550, 5.1) as the framing stage reads it.
#ifndef VELMORA_TS_RTP_HEADER_H
#define VELMORA_TS_RTP_HEADER_H

#include <cstdint>

namespace velmora::ts {

inline constexpr uint8_t kRtpPayloadTypeMp2t = 33;  // RFC 3551
inline constexpr int32_t kRtpFixedHeaderLength = 12;

struct RtpHeaderInfo {
  int32_t headerLength;  // 12 + 4 x CC, plus 4 + 4 x L when the X bit is set
  uint16_t sequenceNumber;
  uint32_t timestamp;
  uint32_t ssrc;
  uint8_t payloadType;  // marker bit masked off
};

// Reads the header at bytes[0, available). Checks nothing and never fails;
// bytes beyond available read as zero, so a headerLength above available
// tells the caller the header is cut or broken.
RtpHeaderInfo ParseRtpHeader(const uint8_t* bytes, int32_t available);

}  // namespace velmora::ts

#endif
