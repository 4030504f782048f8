#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/debug_output.h"

namespace velmora::platform {
namespace {

class BufferSink : public DebugSink {
 public:
  void Write(const char* line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Installs a sink for one test and puts the previous one back.
class DebugOutput : public testing::Test {
 protected:
  void SetUp() override { previous_ = SetDebugSink(&sink_); }
  void TearDown() override { SetDebugSink(previous_); }
  BufferSink sink_;

 private:
  DebugSink* previous_ = nullptr;
};

TEST_F(DebugOutput, SinkReceivesEveryLineExactly) {
  const std::vector<std::string> lines = {
      "Open file failed\n",
      "Receiving..",  // no line end
      "WSARecv failed -10054\n",
      "\n",
      std::string(700, 'x') + "\n",  // longer than any chunk of the OS channel
  };
  for (const std::string& line : lines) DebugLine(line.c_str());
  EXPECT_EQ(sink_.lines, lines);
}

TEST_F(DebugOutput, NullLineIsIgnored) {
  DebugLine(nullptr);
  EXPECT_TRUE(sink_.lines.empty());
}

TEST_F(DebugOutput, ReplacingTheSinkAnswersThePreviousOne) {
  BufferSink other;
  EXPECT_EQ(SetDebugSink(&other), &sink_);
  DebugLine("to the other\n");
  EXPECT_EQ(SetDebugSink(nullptr), &other);
  DebugLine("to nobody\n");
  EXPECT_EQ(SetDebugSink(&sink_), nullptr);
  EXPECT_TRUE(sink_.lines.empty());
  EXPECT_EQ(other.lines, std::vector<std::string>{"to the other\n"});
}

#if !defined(_WIN32)
// Whether a debugger (or strace) traces this process, as Linux reports it.
bool Traced() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
  }
  return false;
}
#endif

// A host's standard error is its own: the OS channel writes there only while
// a debugger traces the process, and then every byte of each line.
TEST(DebugOutputChannel, WritesStandardErrorOnlyWhenTraced) {
  const std::vector<std::string> lines = {"plain\n", "", "\xC3\xA9\xFF\n",
                                          std::string(600, 'y') + "\n"};
  ::testing::internal::CaptureStderr();
  std::string all;
  for (const std::string& line : lines) {
    WriteToOsDebugChannel(line.c_str());
    all += line;
  }
  const std::string written = ::testing::internal::GetCapturedStderr();
#if defined(_WIN32)
  EXPECT_EQ(written, "");  // the debugger output is no standard stream
#else
  EXPECT_EQ(written, Traced() ? all : "");
#endif
}

}  // namespace
}  // namespace velmora::platform
