// Writes a SubtitleImage as an 8-bit RGBA PNG through libpng.
#ifndef VELMORA_TOOLS_PNG_WRITER_H
#define VELMORA_TOOLS_PNG_WRITER_H

#include <string>

#include "subtitle_image.h"

namespace velmora::cli {

// Answers false with a reason when the file cannot be written.
bool WritePng(const std::string& path, const SubtitleImage& image, std::string& error);

}  // namespace velmora::cli

#endif
