// The manifest's SHA-256 against the FIPS 180-4 example digests, and a file
// read in more than one chunk against the same bytes hashed in one piece.
#include "sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::cli {
namespace {

struct Vector {
  const char* name;
  // Hashed by its size, so the empty message is a real case of zero bytes.
  std::string message;
  const char* digest;
};

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, GiveTheStandardDigest) {
  const Vector& v = GetParam();
  Sha256 whole;
  whole.Update(reinterpret_cast<const uint8_t*>(v.message.data()), v.message.size());
  EXPECT_EQ(whole.FinishHex(), v.digest);
  // Fed a byte at a time, across every block boundary.
  Sha256 bytes;
  for (char c : v.message) bytes.Update(reinterpret_cast<const uint8_t*>(&c), 1);
  EXPECT_EQ(bytes.FinishHex(), v.digest);
}

// The 56-byte message fits one 64-byte block, but its padding needs at least 9 more bytes and so
// spills into a second. The million bytes fill exactly 15625 blocks, which leaves the padding a
// block of its own.
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256Vectors,
    ::testing::Values(
        Vector{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"MillionA", std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FileSha256, ReadsAFileOfSeveralChunksWhole) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "velmora_sha256_test.bin";
  std::string bytes;
  // 3 MiB and 17 bytes, so the end of the file does not fall on a round chunk size. As 31 is odd,
  // the low byte of i * 31 runs through 256 different values before it repeats.
  for (int i = 0; i < 3 * (1 << 20) + 17; ++i) bytes.push_back(static_cast<char>(i * 31));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(path, std::ios::binary) << bytes;
  uint64_t size = 0;
  std::string hex, error;
  ASSERT_TRUE(FileSha256(path.string(), size, hex, error)) << error;
  // Removed here so that the last call below meets a missing file: it must answer false and name
  // the file in its error.
  std::filesystem::remove(path);
  Sha256 direct;
  direct.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(size, bytes.size());
  EXPECT_EQ(hex, direct.FinishHex());
  EXPECT_FALSE(FileSha256(path.string(), size, hex, error));
  EXPECT_NE(error.find("velmora_sha256_test.bin"), std::string::npos) << error;
}

}  // namespace
}  // namespace velmora::cli
