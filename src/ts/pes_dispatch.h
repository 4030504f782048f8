// Probe-mode PES handling: hands the elementary stream bytes of one packet
// of a wanted stream to the analyser of its stream type, collecting whole PES
// payloads in the stream's pesBuffer for the types whose headers can span
// packets (MPEG-2 video, H.264, HEVC, LATM).
#ifndef VELMORA_TS_PES_DISPATCH_H
#define VELMORA_TS_PES_DISPATCH_H

#include <cstdint>

#include "ts/catalogue.h"

namespace velmora::ts {

// packet: the 188 bytes of one transport packet of stream.
void DispatchPesPacket(const uint8_t* packet, StreamRecord& stream);

// The source ended: the PES payload still being collected has no next PES
// start to hand it over, so it goes to the analyser now.
void FlushPendingPayload(StreamRecord& stream);

}  // namespace velmora::ts

#endif
