// Text subtitle files from the OCR readings: SubRip (subtitles.srt) and
// WebVTT (subtitles.vtt, each cue placed where its image was on screen).
#ifndef VELMORA_TOOLS_TEXT_SUBTITLES_H
#define VELMORA_TOOLS_TEXT_SUBTITLES_H

#include <string>

#include "stream_index.h"

namespace velmora::cli {

std::string SrtText(const StreamIndex& stream);
std::string WebVttText(const StreamIndex& stream);

}  // namespace velmora::cli

#endif
