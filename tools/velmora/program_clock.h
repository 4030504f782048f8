// The program clock's reading at the end of a source, for the subtitle still
// shown when a stream ends. Shared by the tool and the Python module.
#ifndef VELMORA_TOOLS_PROGRAM_CLOCK_H
#define VELMORA_TOOLS_PROGRAM_CLOCK_H

#include <cstdint>
#include <optional>

#include "velmora/velmora.h"

namespace velmora::cli {

// a - b on the 33-bit circle of time stamps.
int64_t TimestampDifference(int64_t a, int64_t b);

// The end of the source on the library's time line: the program clock's last
// reading, placed on that line by the last decoded PES (its time and PTS),
// plus the delay between clock and presentation the program started with,
// startMs (so that it is where the video ends, not where its last packet
// arrived). None when no PES of the stream was decoded (anyPes false) or the
// program has no clock reading.
std::optional<int64_t> EndOfSourceMs(IVelmora& object, uint32_t programIndex, bool anyPes,
                                     int64_t lastTimeMs, int64_t lastPts, int64_t startMs);

}  // namespace velmora::cli

#endif
