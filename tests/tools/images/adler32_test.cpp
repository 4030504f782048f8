// The PNG writer's Adler-32 against zlib's on lengths around its 16-byte
// chunks and its reduction every 5,552 bytes, with the bytes that make the
// sums largest (all 0xFF) and with subtitle-like data.
#include "adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace velmora::cli {
namespace {

uint32_t Zlib(const std::vector<uint8_t>& data, size_t size) {
  return static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(size)));
}

TEST(Adler32, IsZlibsChecksum) {
  std::vector<uint8_t> full(40000, 0xFF);
  std::vector<uint8_t> mixed(40000);
  uint32_t seed = 12345;
  for (uint8_t& byte : mixed) {
    seed = seed * 1103515245u + 12345u;
    byte =
        (seed >> 16) % 5 == 0 ? static_cast<uint8_t>(seed >> 24) : static_cast<uint8_t>(seed % 3);
  }
  for (size_t size :
       {0, 1, 15, 16, 17, 31, 32, 5535, 5551, 5552, 5553, 5568, 11104, 11105, 27054, 40000}) {
    EXPECT_EQ(Adler32(full.data(), size), Zlib(full, size)) << "0xFF x " << size;
    EXPECT_EQ(Adler32(mixed.data(), size), Zlib(mixed, size)) << "mixed x " << size;
  }
}

}  // namespace
}  // namespace velmora::cli
