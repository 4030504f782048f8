// What the extraction keeps about one subtitle stream for its indexes, and
// the writers of those indexes: subtitles.json, the BDN XML file and the
// folder's index.html.
#ifndef VELMORA_TOOLS_STREAM_INDEX_H
#define VELMORA_TOOLS_STREAM_INDEX_H

#include <cstdint>
#include <string>
#include <vector>

#include "ocr_reader.h"
#include "text_out.h"
#include "video_format.h"

namespace velmora::cli {

struct IndexEntry {
  int32_t number = 0;  // 1-based within the stream
  std::string file;    // PNG file name, relative to the stream folder
  int64_t startMs = 0;
  int64_t endMs = 0;
  int64_t pts = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t canvasWidth = 0;
  int32_t canvasHeight = 0;
  uint8_t pageTimeout = 0;
  int32_t flags = 0;
  std::string endReason;
  // The image for the BDN when the canvas is not the video's size: scaled to
  // the video, in the stream folder's bdn/ (empty: the BDN uses file).
  std::string bdnFile;
  int32_t bdnX = 0;
  int32_t bdnY = 0;
  int32_t bdnWidth = 0;
  int32_t bdnHeight = 0;
  bool read = false;           // OCR ran on the image
  std::vector<OcrLine> lines;  // what it read, top to bottom
  int32_t confidence = 0;      // of the whole image, 0 to 100
};

struct StreamIndex {
  uint32_t pid = 0;
  std::string language;  // from the first subtitling entry, else the stream's
  uint16_t programNumber = 0;
  uint16_t compositionPageId = 0;
  uint16_t ancillaryPageId = 0;
  uint16_t subtitlingType = 0;
  std::string folder;  // folder name below the output folder
  VideoFormat format;  // of the BDN and SUP: size, frame rate, scan
  std::vector<IndexEntry> entries;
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
