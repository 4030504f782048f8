#include "component/file_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::component {
namespace {

namespace fs = std::filesystem;

// Two and a half read windows, so that views start in each of them and
// cross from one to the next.
constexpr int64_t kFileSize = FileStream::kWindowSize * 5LL / 2;

uint8_t ByteAt(int64_t offset) { return static_cast<uint8_t>((offset * 7 + offset / 509) & 0xFF); }

class FileStreamFixture : public testing::Test {
 protected:
  // The test's name as a file name: a parameterised test's holds a '/'.
  static std::string TestName() {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = c == '/' ? '-' : c;
    return name;
  }
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("velmora-file-stream-" + TestName() + ".ts");
    Append(0, kFileSize);
    ASSERT_TRUE(stream_.Open(path_.u16string().c_str()));
  }
  void TearDown() override {
    stream_.Close();
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  void Append(int64_t from, int64_t to) {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    for (int64_t i = from; i < to; ++i) out.put(static_cast<char>(ByteAt(i)));
    ASSERT_TRUE(out.good());
  }

  fs::path path_;
  FileStream stream_;
};

struct ViewCase {
  const char* description;
  int64_t offset;
  int32_t length;
  int32_t expected;  // bytes available
};

class FileStreamViews : public FileStreamFixture, public testing::WithParamInterface<ViewCase> {};

TEST_P(FileStreamViews, AnswersTheFilesBytesAndFewerOnlyAtTheEnd) {
  const ViewCase& c = GetParam();
  // A view elsewhere first, so that the case also shows a window replaced.
  int32_t available = -1;
  ASSERT_NE(stream_.View(kFileSize / 2 + 3, 188, &available), nullptr);
  ASSERT_EQ(available, 188);
  const uint8_t* bytes = stream_.View(c.offset, c.length, &available);
  ASSERT_EQ(available, c.expected);
  if (c.expected == 0) return;
  ASSERT_NE(bytes, nullptr);
  for (int32_t i = 0; i < available; ++i) {
    ASSERT_EQ(bytes[i], ByteAt(c.offset + i)) << "byte " << i;
  }
}

constexpr int32_t kBlock = 65536;
const ViewCase kViewCases[] = {
    {"FirstBlock", 0, kBlock, kBlock},
    {"OddOffset", 188 * 3 + 1, kBlock, kBlock},
    {"AcrossTheFirstWindowsEnd", FileStream::kWindowSize - 100, kBlock, kBlock},
    {"LongestView", 4095, FileStream::kMaxViewLength, FileStream::kMaxViewLength},
    {"CutShortByTheEnd", kFileSize - 1000, kBlock, 1000},
    {"AtTheEnd", kFileSize, kBlock, 0},
    {"PastTheEnd", kFileSize + kBlock, kBlock, 0},
    {"LongerThanAWindowCanHold", 0, FileStream::kMaxViewLength + 1, 0},
    {"NegativeOffset", -188, kBlock, 0},
    {"Empty", 100, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Views, FileStreamViews, testing::ValuesIn(kViewCases),
                         [](const testing::TestParamInfo<ViewCase>& row) {
                           return std::string(row.param.description);
                         });

TEST_F(FileStreamFixture, ConsecutiveBlocksCoverTheFileOnce) {
  int64_t offset = 188;
  uint64_t mismatches = 0;
  for (;;) {
    int32_t available = 0;
    const uint8_t* bytes = stream_.View(offset, kBlock, &available);
    if (available == 0) break;
    for (int32_t i = 0; i < available; ++i) mismatches += bytes[i] != ByteAt(offset + i);
    offset += available;
  }
  EXPECT_EQ(offset, kFileSize);
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(FileStreamFixture, ViewsAndCopiesMixWithoutDisturbingEachOther) {
  int32_t available = 0;
  const uint8_t* view = stream_.View(1000, 188, &available);
  ASSERT_EQ(available, 188);
  uint8_t copy[188] = {};
  ASSERT_EQ(stream_.ReadAt(kFileSize - 188, copy, 188), 188);
  EXPECT_EQ(copy[0], ByteAt(kFileSize - 188));
  // The copy went through the read cache, not the view's window.
  EXPECT_EQ(view[0], ByteAt(1000));
  EXPECT_EQ(view[187], ByteAt(1187));
}

TEST_F(FileStreamFixture, AFileStillGrowingShowsItsNewBytesLater) {
  int32_t available = -1;
  const uint8_t* bytes = stream_.View(kFileSize - 100, 188, &available);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(available, 100);
  EXPECT_EQ(stream_.View(kFileSize, 188, &available), nullptr);
  EXPECT_EQ(available, 0);
  Append(kFileSize, kFileSize + 500);
  bytes = stream_.View(kFileSize, 188, &available);
  ASSERT_EQ(available, 188);
  EXPECT_EQ(bytes[0], ByteAt(kFileSize));
  EXPECT_EQ(bytes[187], ByteAt(kFileSize + 187));
}

// Read ahead on a thread: the ring of windows goes round several times, views
// of any length cross from window to window, a view behind or far ahead
// starts the reading anew, and a file cut short while it is read ends there.
TEST(FileStreamReadAhead, ViewsOfALongFileAnswerItsBytesInAnyOrder) {
  constexpr int64_t kLong = FileStream::kReadAheadFrom + FileStream::kWindowSize / 2;
  const fs::path path = fs::temp_directory_path() / "velmora-file-stream-read-ahead.ts";
  {
    std::vector<char> bytes(static_cast<size_t>(kLong));
    for (int64_t i = 0; i < kLong; ++i)
      bytes[static_cast<size_t>(i)] = static_cast<char>(ByteAt(i));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  FileStream stream;
  ASSERT_TRUE(stream.Open(path.u16string().c_str()));
  auto readFrom = [&](int64_t offset, int32_t length, int64_t until) {
    uint64_t mismatches = 0;
    while (offset < until) {
      int32_t available = 0;
      const uint8_t* bytes = stream.View(offset, length, &available);
      if (available == 0) break;
      for (int32_t i = 0; i < available; ++i) mismatches += bytes[i] != ByteAt(offset + i);
      offset += available;
    }
    EXPECT_EQ(mismatches, 0u);
    return offset;
  };
  EXPECT_EQ(readFrom(188, 65536, kLong), kLong);
  EXPECT_EQ(readFrom(7, 100003, kLong), kLong);  // back to the start
  // Far ahead, then behind again; each reading stops at its first view past
  // until.
  EXPECT_GE(readFrom(FileStream::kWindowSize * 9LL + 5, 188, FileStream::kWindowSize * 10LL),
            FileStream::kWindowSize * 10LL);
  EXPECT_GE(readFrom(1000, 65536, 3 * FileStream::kWindowSize), 3 * FileStream::kWindowSize);
  // Cut short while the reading goes on: it ends at the new end.
  fs::resize_file(path, 5 * FileStream::kWindowSize + 321);
  const int64_t end = readFrom(3 * FileStream::kWindowSize + 1000, 65536, kLong);
  EXPECT_GE(end, 5 * FileStream::kWindowSize + 321);
  EXPECT_LE(end, 7 * FileStream::kWindowSize) << "bytes read ahead before the cut may be seen";
  stream.Close();
  std::error_code ignored;
  fs::remove(path, ignored);
}

TEST_F(FileStreamFixture, AClosedStreamShowsNothing) {
  stream_.Close();
  int32_t available = -1;
  EXPECT_EQ(stream_.View(0, 188, &available), nullptr);
  EXPECT_EQ(available, 0);
}

}  // namespace
}  // namespace velmora::component
