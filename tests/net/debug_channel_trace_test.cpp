// The POSIX debug channel under a real tracer: strace traces the tool while
// a live source writes its diagnostic lines, which then reach standard
// error; the tracer is looked for once, not with a file opened per line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/socket.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

#ifndef VELMORA_CLI_PATH
TEST(DebugChannelTrace, NeedsTheTool) {
  FAIL() << "the velmora tool is not built (VELMORA_BUILD_TOOLS=OFF)";
}
#else

std::string Text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(DebugChannelTrace, LooksForTheTracerOnceAndWritesEveryLine) {
  const fs::path folder =
      fs::temp_directory_path() / ("velmora-trace-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  platform::NetworkStartup();
  platform::Socket probe;
  ASSERT_EQ(probe.OpenUdp(), 0);
  probe.Bind({platform::HostToNetwork32(0x7F000001), 0});
  platform::Ipv4Endpoint bound;
  probe.LocalEndpoint(bound);
  const std::string port = std::to_string(platform::NetworkToHost16(bound.port));
  probe.Close();
  // Nothing is sent: the probe gives up after its wait, having written the
  // lines of a live source's start and stop.
  const std::string script =
      "command -v strace > /dev/null || { echo 'strace is missing (scripts/install-deps.sh)'; "
      "exit 97; }\nstrace -f -qq -e trace=open,openat -o '" +
      (folder / "trace").string() + "' '" + VELMORA_CLI_PATH +
      "' probe --wait 1 udp://127.0.0.1:" + port + " 2> '" + (folder / "stderr").string() + "'\n";
  std::ofstream(folder / "script.sh") << script;
  const int status = std::system(("bash '" + (folder / "script.sh").string() + "'").c_str());
  ASSERT_NE((status >> 8) & 0xFF, 97) << "strace is missing (scripts/install-deps.sh)";
  const std::string trace = Text(folder / "trace");
  const std::string written = Text(folder / "stderr");
  ASSERT_FALSE(trace.empty()) << "strace wrote no trace";
  const size_t lines = Occurrences(written, "\n");
  EXPECT_NE(written.find("Receiver constructor called.\n"), std::string::npos) << written;
  EXPECT_NE(written.find("Finished reading UDP.\n"), std::string::npos) << written;
  EXPECT_GE(lines, 8u) << written;
  EXPECT_EQ(Occurrences(trace, "/proc/self/status"), 1u) << trace;
  fs::remove_all(folder);
}

#endif
}  // namespace
}  // namespace velmora::testing
