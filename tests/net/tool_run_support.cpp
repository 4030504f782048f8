/*
 * Gives tests scratch folders, bash runs, port numbers and index counts. RunShell builds on
 * TestFolder, which needs a running test because it reads the current test's name. Failures come
 * back as values: port "0", count -1, or a shell status.
 */
#include "tool_run_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "platform/socket.h"
#include "support/json.h"

namespace velmora::testing {

namespace fs = std::filesystem;

fs::path TestFolder(const std::string& name) {
  static const std::string token = std::to_string(std::random_device{}());
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path path =
      fs::temp_directory_path() / ("velmora-net-" + std::string(test->test_suite_name()) + "-" +
                                   test->name() + "-" + token + "-" + name);
  // The token is drawn once per process, so a second call with the same name in one test gets the
  // same path and empties it.
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

ShellRun RunShell(const std::string& script) {
  const fs::path folder = TestFolder("shell");
  const fs::path file = folder / "script.sh";
  const fs::path log = folder / "log";
  // The temporary stream closes at the end of this statement, so the script is on disk before bash
  // reads it.
  std::ofstream(file) << script;
  // A status of 0x0300 gives 3; 0x0009 gives 128 + 9 = 137.
  const int status =
      std::system(("bash '" + file.string() + "' > '" + log.string() + "' 2>&1").c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // A wait status: the exit code in bits 8-15 when the program exited.
  return ShellRun{(status & 0x7F) == 0 ? (status >> 8) & 0xFF : 128 + (status & 0x7F), text.str()};
}

std::string FreePort(bool tcp) {
  platform::NetworkStartup();
  platform::Socket probe;
  if ((tcp ? probe.OpenTcp() : probe.OpenUdp()) != 0) return "0";
  // Port 0 lets the system choose; LocalEndpoint then tells which port it took.
  probe.Bind({platform::HostToNetwork32(0x7F000001), 0});
  platform::Ipv4Endpoint bound;
  probe.LocalEndpoint(bound);
  return std::to_string(platform::NetworkToHost16(bound.port));
}

int64_t IndexCount(const fs::path& index) {
  const std::optional<JsonValue> json = ReadJsonFile(index.string());
  if (!json || !json->Has("count")) return -1;
  return json->Find("count")->asInt();
}

}  // namespace velmora::testing
