#include "ts/rtp_header.h"

#include "ts/byte_reader.h"

namespace velmora::ts {

RtpHeaderInfo ParseRtpHeader(const uint8_t* bytes, int32_t available) {
  ByteReader r(bytes, available);
  RtpHeaderInfo h{};
  // V(2) P(1) X(1) CC(4) | M(1) PT(7) | sequence_number(16) | timestamp(32) | SSRC(32)
  const uint8_t first = r.U8(0);
  h.payloadType = r.U8(1) & 0x7F;
  h.sequenceNumber = r.U16(2);
  h.timestamp = r.U32(4);
  h.ssrc = r.U32(8);
  h.headerLength = kRtpFixedHeaderLength + 4 * (first & 0x0F);
  if (first & 0x10) {
    // Extension: profile-defined(16) | length in 32-bit words(16) | words
    h.headerLength += 4 + 4 * r.U16(h.headerLength + 2);
  }
  return h;
}

}  // namespace velmora::ts
