// PES header of ISO/IEC 13818-1, 2.4.3.6, as read from one transport packet.
#ifndef VELMORA_TS_PES_HEADER_H
#define VELMORA_TS_PES_HEADER_H

#include <cstdint>

#include "platform/result.h"

namespace velmora::ts {

// What the header walk found in one packet of a PES stream. Zero it before
// each call; only the fields that apply are written.
struct PesHeaderInfo {
  int64_t pts;
  bool hasPts;
  int64_t dts;  // equals pts when only a PTS was present
  bool hasDts;
  int32_t esOffset;   // index in the packet of the first elementary stream byte
  uint16_t esLength;  // ES bytes announced by the header; 0 = unbounded
  bool pesStart;      // payload_unit_start_indicator and a 00 00 01 prefix
  bool discontinuity;
};

// Reads the adaptation field and, in a start packet, the PES header of the
// 188 bytes at packet. Answers kOk, or kFail for a packet that carries no
// usable PES data (no payload, adaptation field too long, a stream_id without
// an optional header, a header data length above 178).
Result ReadPesHeader(const uint8_t* packet, PesHeaderInfo& info);

// The 33-bit time stamp coded in five bytes (marker bits not checked).
int64_t ReadTimestamp(const uint8_t* bytes);

}  // namespace velmora::ts

#endif
