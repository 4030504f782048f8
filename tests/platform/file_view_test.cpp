/*
 * Checks that a view over part of a file shows the right bytes for windows at arbitrary offsets.
 * The fixture writes 200000 bytes computed from their offsets and keeps the file open for the
 * test; a view is then mapped over it and compared byte by byte. Other tests replace a window,
 * empty it, and ask for windows that must be refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file.h"
#include "platform/file_view.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Longer than the 64 KiB granularity of Windows mappings, so that windows
// start inside it and beyond it.
constexpr int64_t kFileSize = 200000;

// The offset / 251 term breaks the 256-byte repeat of the first one. Offset 0 gives 0 but offset
// 65536 gives 5, so a window that starts at the wrong mapping boundary is noticed.
uint8_t ByteAt(int64_t offset) { return static_cast<uint8_t>((offset * 13 + offset / 251) & 0xFF); }

class FileViewFixture : public testing::Test {
 protected:
  // The test's name as a file name: a parameterised test's holds a '/'.
  static std::string TestName() {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    // Left in, the '/' would name a folder that does not exist, and the file could not be created.
    for (char& c : name) c = c == '/' ? '-' : c;
    return name;
  }
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("velmora-file-view-" + TestName() + ".ts");
    std::ofstream out(path_, std::ios::binary);
    for (int64_t i = 0; i < kFileSize; ++i) out.put(static_cast<char>(ByteAt(i)));
    ASSERT_TRUE(out.good());
    // Closing writes out the buffered tail, so the file has its full length before it is opened
    // for mapping.
    out.close();
    ASSERT_TRUE(file_.Open(path_.u16string().c_str()));
  }
  void TearDown() override {
    // Closed before the removal, because Windows may refuse to delete a file that is still open.
    file_.Close();
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

  fs::path path_;
  File file_;
};

struct ViewCase {
  const char* description;
  int64_t offset;
  int32_t length;
};

class FileViewWindows : public FileViewFixture, public testing::WithParamInterface<ViewCase> {};

TEST_P(FileViewWindows, ShowsTheBytesOfTheFileAtTheOffsetAskedFor) {
  const ViewCase& c = GetParam();
  FileView view;
  ASSERT_TRUE(view.Map(file_, c.offset, c.length));
  ASSERT_TRUE(view.IsMapped());
  EXPECT_EQ(view.offset(), c.offset);
  // Stops the test here on a wrong length, before the loop could read past the window.
  ASSERT_EQ(view.length(), c.length);
  for (int32_t i = 0; i < c.length; ++i) {
    ASSERT_EQ(view.data()[i], ByteAt(c.offset + i)) << "byte " << i;
  }
}

// AcrossTheMappingGranularity runs from 65436 to 66436, over the boundary at 65536.
// BeyondTheGranularity starts at 131079, 7 bytes after the second boundary.
const ViewCase kViewCases[] = {
    {"FromTheStart", 0, 4096},
    {"OddOffsetInsideAPage", 4097, 188},
    {"AcrossTheMappingGranularity", 65536 - 100, 1000},
    {"BeyondTheGranularity", 131072 + 7, 50000},
    {"UpToTheLastByte", kFileSize - 1000, 1000},
    {"WholeFile", 0, static_cast<int32_t>(kFileSize)},
};

INSTANTIATE_TEST_SUITE_P(Windows, FileViewWindows, testing::ValuesIn(kViewCases),
                         [](const testing::TestParamInfo<ViewCase>& row) {
                           return std::string(row.param.description);
                         });

TEST_F(FileViewFixture, AnotherMapReplacesTheWindowAndUnmapEmptiesIt) {
  FileView view;
  ASSERT_TRUE(view.Map(file_, 10, 100));
  // Maps again without an Unmap: the new window has to take the place of the old one.
  ASSERT_TRUE(view.Map(file_, 150000, 100));
  EXPECT_EQ(view.data()[0], ByteAt(150000));
  view.Unmap();
  EXPECT_FALSE(view.IsMapped());
  EXPECT_EQ(view.data(), nullptr);
  EXPECT_EQ(view.length(), 0);
}

TEST_F(FileViewFixture, RefusesAClosedFileAndEmptyOrNegativeWindows) {
  FileView view;
  EXPECT_FALSE(view.Map(file_, -1, 100));
  EXPECT_FALSE(view.Map(file_, 0, 0));
  EXPECT_FALSE(view.Map(file_, 0, -5));
  File closed;
  EXPECT_FALSE(view.Map(closed, 0, 100));
  // None of the refused calls may leave the view looking mapped.
  EXPECT_FALSE(view.IsMapped());
}

}  // namespace
}  // namespace velmora::platform
