// Command-line arguments of the velmora tool.
#ifndef VELMORA_TOOLS_OPTIONS_H
#define VELMORA_TOOLS_OPTIONS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

enum class Command { kNone, kProbe, kExtract, kHelp, kVersion };

// Where extracted times count from.
enum class TimeOrigin { kProgramStart, kPcr };

struct Options {
  Command command = Command::kNone;
  std::string source;
  std::string outputDir;  // extract -o
  bool json = false;      // probe --json
  bool debug = false;
  bool greyscale = false;
  bool contrast = false;
  uint32_t contrastLevel = 128;
  bool quiet = false;  // no progress bar even on a terminal
  std::vector<uint32_t> pids;
  std::vector<std::string> languages;
  std::vector<uint32_t> teletextPages;  // extract --page 888: 0x888
  TimeOrigin timeOrigin = TimeOrigin::kProgramStart;
  int64_t offsetMs = 0;
  bool srt = false;                  // text by OCR into subtitles.srt
  bool vtt = false;                  // and subtitles.vtt
  std::string ocrLanguage;           // tesseract language name; empty: from the descriptor
  std::string ocrFixes;              // --ocr-fixes: a file of replacements for the text read
  Command helpFor = Command::kNone;  // --help after a command: that command's help
  std::string user;                  // --user USER:PASSWORD for an http:// source
  uint32_t waitSeconds = 10;         // --wait: a live probe's limit
  uint32_t forSeconds = 0;           // --for: a live extraction's length; 0: until the end
  uint32_t reconnectSeconds = 30;    // --reconnect: an http:// source's lost connection, 0: never
  bool manifest = false;             // extract --manifest: manifest.json in the output folder
};

// Fills options from argv; on failure answers false with a one-line reason.
bool ParseArguments(int argc, const char* const* argv, Options& options, std::string& error);

// The text printed by --help, for one command or (kNone) for the tool.
const char* UsageText(Command command = Command::kNone);

// Whether two ISO 639-2 codes name the same language: case ignored, and a
// bibliographic code ("ger") matches its terminology code ("deu").
bool SameLanguage(std::string_view a, std::string_view b);

}  // namespace velmora::cli

#endif
