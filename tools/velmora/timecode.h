// Text forms of presentation times.
#ifndef VELMORA_TOOLS_TIMECODE_H
#define VELMORA_TOOLS_TIMECODE_H

#include <cstdint>
#include <string>

namespace velmora::cli {

// "HH:MM:SS.mmm"; negative times get a leading '-'.
std::string FormatTimestamp(int64_t milliseconds);

// Non-drop-frame "HH:MM:SS:FF" at fpsNum/fpsDen frames per second, the frame
// rounded to the nearest; times below zero count as zero.
std::string FormatTimecode(int64_t milliseconds, int64_t fpsNum, int64_t fpsDen);

}  // namespace velmora::cli

#endif
