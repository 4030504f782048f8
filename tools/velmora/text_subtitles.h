// Text subtitle files from the OCR readings: SubRip (subtitles.srt) and
// WebVTT (subtitles.vtt, each cue placed where its image was on screen).
#ifndef VELMORA_TOOLS_TEXT_SUBTITLES_H
#define VELMORA_TOOLS_TEXT_SUBTITLES_H

#include <cstdint>
#include <string>

#include "stream_index.h"

namespace velmora::cli {

// HH:MM:SS<separator>mmm (',' in SubRip, '.' in WebVTT); times before zero
// count as zero.
std::string Clock(int64_t ms, char separator);
// &, < and > as WebVTT cue text wants them.
std::string VttEscape(const std::string& text);
// &, <, >, " and ' for HTML element content and quoted attributes.
std::string HtmlEscape(const std::string& text);
// The same with ' as &apos;, as the XML of BDN files and index.html have it.
std::string XmlEscape(const std::string& text);

std::string SrtText(const StreamIndex& stream);
std::string WebVttText(const StreamIndex& stream);

}  // namespace velmora::cli

#endif
