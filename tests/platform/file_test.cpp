/*
 * Checks opening, measuring and positional reading of files through UTF-16 paths. The fixture
 * writes 1000 bytes whose values follow from their offsets, so a test can work out what a read at
 * any place must return. Buffers are prefilled with a sentinel to reveal writes beyond the
 * answered count. Further tests cover refused paths, reopening, a file that is still growing and,
 * outside Windows, names that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr unsigned char kSentinel = 0xA5;
constexpr int32_t kFileSize = 1000;

// Since 7 is odd, 256 neighbouring offsets give 256 different values, and a read shifted by a few
// bytes is noticed. Offset 100 gives 703 & 0xFF = 191.
unsigned char ByteAt(int64_t offset) { return static_cast<unsigned char>((offset * 7 + 3) & 0xFF); }

// A file in a fresh folder whose names are far from ASCII, made with the
// standard library so that the path reaches the OS the platform's own way.
class FileFixture : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              fs::path(u8"velmora-\u00FCml\u00E4ut-\u4E2D\u6587-" +
                       std::u8string(reinterpret_cast<const char8_t*>(
                           testing::UnitTest::GetInstance()->current_test_info()->name())));
    // Clears what an earlier run may have left behind.
    fs::remove_all(folder_);
    // A parameterised test's name holds a '/', which makes this two nested folders;
    // create_directories makes both.
    ASSERT_TRUE(fs::create_directories(folder_));
    path_ = folder_ / fs::path(u8"\u00E9t\u00E9 \U0001F600 \u0416.ts");
    std::ofstream out(path_, std::ios::binary);
    for (int64_t i = 0; i < kFileSize; ++i) out.put(static_cast<char>(ByteAt(i)));
    ASSERT_TRUE(out.good());
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot fail the test.
    fs::remove_all(folder_, ignored);
  }
  std::u16string Utf16(const fs::path& path) const { return path.u16string(); }

  fs::path folder_;
  fs::path path_;
};

TEST_F(FileFixture, OpensANonAsciiPathAndMeasuresIt) {
  File file;
  EXPECT_FALSE(file.IsOpen());
  ASSERT_TRUE(file.Open(Utf16(path_).c_str()));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), kFileSize);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // A closed file answers -1, which keeps it apart from an empty file of size 0.
  EXPECT_EQ(file.Size(), -1);
}

struct ReadCase {
  const char* description;
  int64_t offset;
  int32_t count;
  int32_t expected;  // bytes answered, or -1
};

class FileReadAt : public FileFixture, public testing::WithParamInterface<ReadCase> {};

TEST_P(FileReadAt, AnswersTheBytesThereAndWritesNoMore) {
  const ReadCase& c = GetParam();
  File file;
  ASSERT_TRUE(file.Open(Utf16(path_).c_str()));
  // The 16 spare bytes catch a write past count inside the buffer. They also keep the size valid
  // for a count of -1: the unsigned sum wraps round to 15.
  std::vector<unsigned char> buffer(static_cast<size_t>(c.count) + 16, kSentinel);
  ASSERT_EQ(file.ReadAt(c.offset, buffer.data(), c.count), c.expected);
  // An expected -1 means that no byte may have been written, so the sentinel check below then
  // covers the whole buffer.
  const int32_t got = c.expected < 0 ? 0 : c.expected;
  for (int32_t i = 0; i < got; ++i) {
    ASSERT_EQ(buffer[static_cast<size_t>(i)], ByteAt(c.offset + i)) << "byte " << i;
  }
  for (size_t i = static_cast<size_t>(got); i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], kSentinel) << "stray write at " << i;
  }
}

// CrossingTheEnd starts at 990, so 10 of the 188 bytes asked for exist. PastFourGigabytes would
// turn into offset 10 if cut to 32 bits and would then answer 16 bytes instead of 0.
const ReadCase kReadCases[] = {
    {"WholeFile", 0, kFileSize, kFileSize},
    {"Middle", 100, 188, 188},
    {"LastByte", kFileSize - 1, 1, 1},
    {"CrossingTheEnd", kFileSize - 10, 188, 10},
    {"AtTheEnd", kFileSize, 188, 0},
    {"PastTheEnd", kFileSize + 5000, 188, 0},
    {"PastFourGigabytes", 0x100000000LL + 10, 16, 0},
    {"ZeroCount", 10, 0, 0},
    {"NegativeOffset", -1, 16, -1},
    {"NegativeCount", 0, -1, -1},
};

INSTANTIATE_TEST_SUITE_P(Reads, FileReadAt, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& row) {
                           return std::string(row.param.description);
                         });

TEST_F(FileFixture, ReadsDoNotDependOnEachOther) {
  File file;
  ASSERT_TRUE(file.Open(Utf16(path_).c_str()));
  std::array<unsigned char, 4> first{};
  std::array<unsigned char, 4> second{};
  ASSERT_EQ(file.ReadAt(500, first.data(), 4), 4);
  // Going back from 500 to 2 shows that a read goes by its own offset and not by where the last
  // one ended.
  ASSERT_EQ(file.ReadAt(2, second.data(), 4), 4);
  EXPECT_EQ(first[0], ByteAt(500));
  EXPECT_EQ(second[0], ByteAt(2));
}

TEST_F(FileFixture, RefusesMissingFilesAndFolders) {
  File file;
  EXPECT_FALSE(file.Open(Utf16(folder_ / fs::path(u8"absent.ts")).c_str()));
  // A plain POSIX open for reading accepts a folder, so a refusal cannot be left to that call
  // alone.
  EXPECT_FALSE(file.Open(Utf16(folder_).c_str()));
  EXPECT_FALSE(file.Open(nullptr));
  EXPECT_FALSE(file.IsOpen());
  unsigned char byte = kSentinel;
  // Reading with nothing open answers -1 and leaves the caller's byte as it was.
  EXPECT_EQ(file.ReadAt(0, &byte, 1), -1);
  EXPECT_EQ(byte, kSentinel);
}

TEST_F(FileFixture, OpeningAnotherFileReleasesTheFirst) {
  File file;
  ASSERT_TRUE(file.Open(Utf16(path_).c_str()));
  const fs::path other = folder_ / fs::path(u8"other.ts");
  { std::ofstream(other, std::ios::binary) << "abc"; }
  // No Close comes before this: Open itself must let go of the file it held.
  ASSERT_TRUE(file.Open(Utf16(other).c_str()));
  EXPECT_EQ(file.Size(), 3);
  // The first file is no longer held open, so it can go.
  fs::remove(path_);
  EXPECT_FALSE(fs::exists(path_));
  // A failed open leaves nothing open.
  EXPECT_FALSE(file.Open(Utf16(path_).c_str()));
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileFixture, ReadsWhileAWriterKeepsAppending) {
  // The writer opens first and stays open, so Open has to succeed beside a handle with write
  // access.
  std::ofstream writer(path_, std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  File file;
  ASSERT_TRUE(file.Open(Utf16(path_).c_str()));
  writer << "tail";
  // Without the flush the four bytes could still sit in the stream's buffer, and the size would
  // remain 1000.
  writer.flush();
  EXPECT_EQ(file.Size(), kFileSize + 4);
  char tail[4] = {};
  EXPECT_EQ(file.ReadAt(kFileSize, tail, 4), 4);
  EXPECT_EQ(std::memcmp(tail, "tail", 4), 0);
}

#ifndef _WIN32
// A POSIX name may hold any bytes. Those that are not UTF-8 travel through the
// UTF-16 path as lone surrogates U+DC80 to U+DCFF, one per byte.
TEST_F(FileFixture, OpensANameThatIsNotUtf8ThroughLoneSurrogates) {
  const std::string bytes = "\xFF\xC0\x80-\xE9t\xE9.ts";
  const fs::path odd = fs::path(folder_.native() + "/" + bytes);
  fs::copy_file(path_, odd);
  std::u16string name = folder_.u16string() + u"/";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // ASCII bytes keep their value and the others move up by 0xDC00: 't' stays U+0074 while 0xE9
    // becomes U+DCE9. The cast to unsigned comes first because a signed char would make 0xE9
    // negative.
    name.push_back(byte < 0x80 ? char16_t{byte} : static_cast<char16_t>(0xDC00 + byte));
  }
  File file;
  ASSERT_TRUE(file.Open(name.c_str()));
  EXPECT_EQ(file.Size(), kFileSize);
  // A surrogate outside the byte range names no such file.
  name.back() = u'\xDC41';
  // 0xDC41 less 0xDC00 is 0x41, an ASCII byte, which has to be written as itself and not as a
  // surrogate.
  EXPECT_FALSE(file.Open(name.c_str()));
}
#endif

}  // namespace
}  // namespace velmora::platform
