// Probe-mode PES handling: hands the elementary stream bytes of one packet
// of a wanted stream to the analyser of its stream type. The types whose
// headers can span packets (video, LATM, and the audio formats searched for
// across the PES) are collected whole by the stream's PesAssembly, under the
// analysis's rules: continuity checked, the declared length as the end.
#ifndef VELMORA_TS_PES_DISPATCH_H
#define VELMORA_TS_PES_DISPATCH_H

#include <cstdint>

#include "ts/catalogue.h"

namespace velmora::ts {

// packet: the 188 bytes of one transport packet of stream.
void DispatchPesPacket(const uint8_t* packet, StreamRecord& stream);

// The source ended: a PES without a declared length still being collected
// has no next PES start to end it, so it goes to the analyser now.
void FlushPendingPayload(StreamRecord& stream);

}  // namespace velmora::ts

#endif
