// Teletext subtitle pages as the tool sees them: the pages IVelmora4 lists,
// their cues as UTF-8 rows, and the text files written per page:
// subtitles.srt, subtitles.vtt (colours as classes, line from the row),
// subtitles.json, and a section of index.html.
#ifndef VELMORA_TOOLS_TELETEXT_TRACKS_H
#define VELMORA_TOOLS_TELETEXT_TRACKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "text_out.h"
#include "velmora/velmora.h"

namespace velmora::cli {

struct TeletextRowSpan {
  uint8_t row = 0;
  uint8_t column = 0;
  uint8_t foreground = 7;
  uint8_t background = 0;
  bool doubleHeight = false;
  std::string text;  // UTF-8
};

struct TeletextCueText {
  int64_t startMs = 0;
  int64_t endMs = 0;
  int64_t pts = -1;
  uint16_t subcode = 0;
  std::vector<TeletextRowSpan> spans;  // row by row, left to right
};

struct TeletextTrack {
  VelmoraTeletextPage page{};
  std::string language;  // three letters or "und"
  std::string folder;    // ttx<PID>_<page>_<lang>
  uint32_t programIndex = 0;
  int64_t shiftMs = 0;                // added to the cues' times as they are written
  std::vector<TeletextCueText> cues;  // on the library's time line
};

// The pages IVelmora4 lists (none from a library without it).
std::vector<VelmoraTeletextPage> ReadTeletextPages(IVelmora4* object);
// "888"; hexadecimal digits as capitals ("8EE").
std::string TeletextPageName(uint16_t page);
// "subtitle" or "hearing impaired" (a page only found counts as subtitle).
const char* TeletextTypeText(uint8_t type);
// "announced", "found" or "announced and found".
std::string TeletextOriginText(uint8_t origin);

// The cue's spans as UTF-8, its times shifted by shiftMs.
TeletextCueText CueText(const VelmoraTeletextCue& cue, int64_t shiftMs);
// The cue's rows, spans of a row apart as far as their columns are.
std::vector<std::string> CueLines(const TeletextCueText& cue);

std::string TeletextSrt(const TeletextTrack& track);
std::string TeletextVtt(const TeletextTrack& track);
void TeletextJson(const std::string& source, const TeletextTrack& track, TextOut& out);
// A section of index.html with every track's cues; empty without tracks.
std::string TeletextIndexSection(const std::vector<TeletextTrack>& tracks);

}  // namespace velmora::cli

#endif
