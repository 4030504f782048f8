// Command-line arguments of the velmora tool.
#ifndef VELMORA_TOOLS_OPTIONS_H
#define VELMORA_TOOLS_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::cli {

enum class Command { kNone, kProbe, kExtract, kHelp, kVersion };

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
};

// Fills options from argv; on failure answers false with a one-line reason.
bool ParseArguments(int argc, const char* const* argv, Options& options, std::string& error);

// The text printed by --help.
const char* UsageText();

}  // namespace velmora::cli

#endif
