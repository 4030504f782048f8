// velmora extract - reads standard input live, and a FIFO named by path
// likewise: the check with a pipe that stops for a while after its
// first 4 MiB. The first subtitles are on disk before the rest comes, and
// the run gives the file's output.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Every file below root with its bytes, the source's name taken out (the
// indexes name their source).
std::map<std::string, std::string> Tree(const fs::path& root, const std::string& source) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = ReadFile(entry.path());
    for (const std::string& named :
         {"\"source\": \"" + source + "\"", "Subtitles of " + source + "<"}) {
      const std::string neutral = named.substr(0, named.find(source)) + "SOURCE" +
                                  named.substr(named.find(source) + source.size());
      for (size_t at = bytes.find(named); at != std::string::npos; at = bytes.find(named, at)) {
        bytes.replace(at, named.size(), neutral);
      }
    }
    files[fs::relative(entry.path(), root).string()] = bytes;
  }
  return files;
}

TEST(ToolHostStreamTest, APipeThatPausesGivesItsFirstSubtitlesEarlyAndTheFilesOutput) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path source = TestdataPath("gst-sd-dvbsub.ts");
  ASSERT_GT(fs::file_size(source), 8u << 20) << source << " is missing or short";
  const fs::path folder = FreshFolder("host-stream");
  const fs::path piped = folder / "piped";
  const fs::path marker = folder / "marker";
  // The feeder holds the rest back until the first image is there (at most
  // 10 s), and says whether it came in time.
  const std::string feeder =
      "(head -c 4194304 " + Quote(source.string()) + "; for i in $(seq 100); do if ls " +
      Quote(piped.string()) + "/pid*/0001.png > /dev/null 2>&1; then echo early > " +
      Quote(marker.string()) + "; break; fi; sleep 0.1; done; tail -c +4194305 " +
      Quote(source.string()) + ")";
  const ToolRun run = RunToolFed(feeder, "extract - --quiet -o " + Quote(piped.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(marker), "early\n") << "no subtitle was written before the pipe went on";
  const fs::path direct = folder / "direct";
  const ToolRun file =
      RunTool("extract " + Quote(source.string()) + " --quiet -o " + Quote(direct.string()));
  ASSERT_EQ(file.exitCode, 0) << file.err;
  const auto expected = Tree(direct, source.string());
  const auto got = Tree(piped, "-");
  EXPECT_EQ(got.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    const auto found = got.find(name);
    ASSERT_NE(found, got.end()) << name << " is missing";
    EXPECT_TRUE(found->second == bytes) << name << " differs";
  }
  fs::remove_all(folder);
}

// A FIFO named by path is read as it comes too, not copied into a temporary
// file first (which would hold everything back until the writer ends).
TEST(ToolHostStreamTest, AFifoNamedByPathIsReadLiveAndGivesTheFilesOutput) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path source = TestdataPath("gst-sd-dvbsub.ts");
  ASSERT_GT(fs::file_size(source), 8u << 20) << source << " is missing or short";
  const fs::path folder = FreshFolder("named-fifo");
  const fs::path fifo = folder / "live.ts";
  const fs::path piped = folder / "piped";
  const fs::path marker = folder / "marker";
  const std::string feeder =
      "(head -c 4194304 " + Quote(source.string()) + "; for i in $(seq 100); do if ls " +
      Quote(piped.string()) + "/pid*/0001.png > /dev/null 2>&1; then echo early > " +
      Quote(marker.string()) + "; break; fi; sleep 0.1; done; tail -c +4194305 " +
      Quote(source.string()) + ") > " + Quote(fifo.string());
  const ToolRun run = RunCommand("mkfifo " + Quote(fifo.string()) + " && { " + feeder + " & " +
                                 Quote(ToolPath()) + " extract " + Quote(fifo.string()) +
                                 " --quiet -o " + Quote(piped.string()) + "; }");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("copying it into"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(marker), "early\n") << "no subtitle was written before the pipe went on";
  const fs::path direct = folder / "direct";
  const ToolRun file =
      RunTool("extract " + Quote(source.string()) + " --quiet -o " + Quote(direct.string()));
  ASSERT_EQ(file.exitCode, 0) << file.err;
  const auto expected = Tree(direct, source.string());
  const auto got = Tree(piped, fifo.string());
  EXPECT_EQ(got.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    const auto found = got.find(name);
    ASSERT_NE(found, got.end()) << name << " is missing";
    EXPECT_TRUE(found->second == bytes) << name << " differs";
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora::testing
