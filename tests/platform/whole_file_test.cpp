/*
 * Checks that a whole-file write either puts the complete file under its name or leaves the folder
 * as it was. Each test works in a fresh folder under the system's temporary directory.
 * Expectations follow kNewFile, so the same tests serve platforms that carry out the write and
 * those that report it as unsupported.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WholeFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture that run at the same time do
    // not delete each other's folder.
    folder_ = fs::temp_directory_path() /
              ("velmora-whole-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted run may have left, since leftovers would upset the entry count
    // and the checks for existing names.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  WholeFileResult Write(const fs::path& path, const std::string& data) {
    return WriteWholeFile(path.parent_path().string().c_str(), path.string().c_str(), data.data(),
                          data.size());
  }
  fs::path folder_;
};

// Linux links an unnamed file; elsewhere the caller is told to rename.
#if defined(__linux__)
constexpr WholeFileResult kNewFile = WholeFileResult::kWritten;
#else
constexpr WholeFileResult kNewFile = WholeFileResult::kUnsupported;
#endif

TEST_F(WholeFileTest, ANewFileAppearsWholeAndAloneInItsFolder) {
  const std::string data(100000, 'x');
  ASSERT_EQ(Write(folder_ / "a.png", data), kNewFile);
  // Counting entries also catches a temporary file left beside the result, which reading a.png
  // alone would miss.
  const size_t entries =
      static_cast<size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  if (kNewFile == WholeFileResult::kWritten) {
    EXPECT_EQ(Read(folder_ / "a.png"), data);
    EXPECT_EQ(entries, 1u);
  } else {
    EXPECT_EQ(entries, 0u);
  }
}

TEST_F(WholeFileTest, AnExistingNameIsLeftAsItWas) {
  std::ofstream(folder_ / "a.png", std::ios::binary) << "old";
  const WholeFileResult result = Write(folder_ / "a.png", "new");
  EXPECT_EQ(result, kNewFile == WholeFileResult::kWritten ? WholeFileResult::kExists
                                                          : WholeFileResult::kUnsupported);
  EXPECT_EQ(Read(folder_ / "a.png"), "old");
}

TEST_F(WholeFileTest, AMissingFolderWritesNothing) {
  // Any result but kWritten passes; the next check makes sure the missing parent was not created
  // on the way.
  EXPECT_NE(Write(folder_ / "none" / "a.png", "new"), WholeFileResult::kWritten);
  EXPECT_FALSE(fs::exists(folder_ / "none"));
}

}  // namespace
}  // namespace velmora::platform
