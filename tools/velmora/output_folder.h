// The files extract writes, known by name, so that a run can remove what an
// earlier run left in the output folder without touching anything else.
#ifndef VELMORA_TOOLS_OUTPUT_FOLDER_H
#define VELMORA_TOOLS_OUTPUT_FOLDER_H

#include <string>

namespace velmora::cli {

// A stream folder name of ours: "pid" digits "_" a language code, and for
// a further subtitling entry of the PID "_page" digits; or a teletext
// page's, "ttx" digits "_" the page ("801") "_" a language code.
bool IsStreamFolderName(const std::string& name);
// A file name of ours inside a stream folder: NNNN.png, subtitles.json,
// .srt, .vtt, .sup, bdn.xml, each also with the temporary suffix .part.
bool IsStreamFileName(const std::string& name);

// Removes index.html, manifest.json and, in every stream folder of ours below outputDir, the
// files of ours, then the folder when nothing else is left in it. Answers
// false with a reason when something of ours could not be removed.
bool RemovePreviousRun(const std::string& outputDir, std::string& error);

}  // namespace velmora::cli

#endif
