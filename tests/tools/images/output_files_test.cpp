#include "output_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A new name, an existing one (replaced whole through a rename) and a folder
// that is not there (an error, nothing left): only whole files under their
// names, never a temporary one.
TEST(WriteWholeFileTest, WritesNewAndReplacesOldFilesWholeAndFailsCleanly) {
  const fs::path folder = fs::temp_directory_path() / "velmora-write-whole-file";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string data(70000, 'p');
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::string error;
  ASSERT_TRUE(WriteWholeFile((folder / "0001.png").string(), bytes, data.size(), error)) << error;
  EXPECT_EQ(Read(folder / "0001.png"), data);
  std::ofstream(folder / "0002.png", std::ios::binary) << "old";
  ASSERT_TRUE(WriteWholeFile((folder / "0002.png").string(), bytes, 5, error)) << error;
  EXPECT_EQ(Read(folder / "0002.png"), "ppppp");
  EXPECT_FALSE(WriteWholeFile((folder / "none" / "0003.png").string(), bytes, 5, error));
  EXPECT_NE(error.find("none/0003.png"), std::string::npos) << error;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
  EXPECT_FALSE(fs::exists(folder / "none"));
  fs::remove_all(folder);
}

// Index files written at once: each whole under NAME.part, none renamed
// yet; one whose folder is missing says why and leaves nothing, the others
// are written all the same.
TEST(WritePartFilesTest, WritesEachFileOnItsOwnAndReportsEachFailure) {
  const fs::path folder = fs::temp_directory_path() / "velmora-write-part-files";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<PartFile> files;
  for (int i = 0; i < 7; ++i) {
    const std::string name = i == 3 ? "none/file3" : "file" + std::to_string(i);
    files.push_back(PartFile{(folder / name).string(),
                             [i](TextOut& out) { out.Write(std::string(100000 + i, 'a' + i)); },
                             false,
                             {}});
  }
  WritePartFiles(files, 3);
  for (int i = 0; i < 7; ++i) {
    const PartFile& file = files[static_cast<size_t>(i)];
    if (i == 3) {
      EXPECT_FALSE(file.written);
      EXPECT_NE(file.error.find("file3"), std::string::npos) << file.error;
      continue;
    }
    EXPECT_TRUE(file.written) << file.error;
    EXPECT_EQ(Read(file.path + ".part"), std::string(100000 + i, 'a' + i));
    EXPECT_FALSE(fs::exists(file.path));
  }
  EXPECT_FALSE(fs::exists(folder / "none"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora::cli
