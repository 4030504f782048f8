// What the extraction keeps about one subtitle stream for its indexes, and
// the writers of those indexes: subtitles.json, the BDN XML file and the
// folder's index.html.
#ifndef VELMORA_TOOLS_STREAM_INDEX_H
#define VELMORA_TOOLS_STREAM_INDEX_H

#include <cstdint>
#include <string>
#include <vector>

#include "index_entry_log.h"
#include "ocr_reader.h"
#include "text_out.h"
#include "video_format.h"

namespace velmora::cli {

struct StreamIndex {
  uint32_t pid = 0;
  std::string language;  // from the first subtitling entry, else the stream's
  uint16_t programNumber = 0;
  uint16_t compositionPageId = 0;
  uint16_t ancillaryPageId = 0;
  uint16_t subtitlingType = 0;
  std::string folder;     // folder name below the output folder
  VideoFormat format;     // of the BDN and SUP: size, frame rate, scan
  IndexEntryLog entries;  // on disk as they come: memory stays flat
  // The stream's files, relative to its folder, for index.html to link.
  std::vector<std::string> outputs;
  bool read = false;  // its images went through OCR
};

// Each writes its document to out a subtitle at a time.
void SubtitlesJson(const std::string& source, const StreamIndex& stream, TextOut& out);
void BdnXml(const std::string& title, const StreamIndex& stream, TextOut& out);
// extraSection (HTML of its own, e.g. the teletext cues) goes after the
// image subtitles.
void IndexHtml(const std::string& source, const std::vector<const StreamIndex*>& streams,
               TextOut& out, const std::string& extraSection = {});

// Names of the set bits of a GetNextSubtitle result.
std::vector<std::string> FlagNames(int32_t flags);

}  // namespace velmora::cli

#endif
