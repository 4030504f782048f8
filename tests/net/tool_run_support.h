// What the tests of velmora on network sources share: a folder of the test's
// own, a shell script run with its output, a free port, a stream index's
// count of subtitles.
#ifndef VELMORA_TESTS_NET_TOOL_RUN_SUPPORT_H
#define VELMORA_TESTS_NET_TOOL_RUN_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::testing {

struct ShellRun {
  int status;       // the exit status, or 128 + the signal that ended it
  std::string out;  // standard output and error together
};

// A new empty folder named after the running test and name; a token of the
// process keeps runs of other checkouts out of each other's folders.
std::filesystem::path TestFolder(const std::string& name);
// Runs a bash script.
ShellRun RunShell(const std::string& script);
// A port nobody uses now (host byte order), as text.
std::string FreePort(bool tcp);
// The "count" of a subtitles.json, or -1 when it cannot be read.
int64_t IndexCount(const std::filesystem::path& index);

}  // namespace velmora::testing

#endif
