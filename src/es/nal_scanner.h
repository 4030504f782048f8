// NAL unit scanning shared by H.264 (ITU-T H.264, 7.3.1, Annex B) and HEVC
// (ITU-T H.265, 7.3.1, Annex B).
#ifndef VELMORA_ES_NAL_SCANNER_H
#define VELMORA_ES_NAL_SCANNER_H

#include <cstdint>

#include "es/stream_properties.h"
#include "platform/result.h"

namespace velmora::es {

// Scans buffer[start, end) of a stream of streamType 0x1B (H.264) or 0x24
// (HEVC), handing SPS units (and H.264 SEI units) to their parsers without
// emulation-prevention bytes and cut to 506 bytes. A buffer of 184 bytes or
// fewer is one packet's payload: its last unit, which the packet may cut, is
// not parsed. Answers kOk when the analysis has what it waited for, else
// kFail.
Result ScanNalUnits(const uint8_t* buffer, int32_t start, int32_t end, uint16_t streamType,
                    EsStreamState& stream);

}  // namespace velmora::es

#endif
