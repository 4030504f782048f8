// SHA-256 (FIPS 180-4) of a file, for the manifest's record of what was read.
#ifndef VELMORA_TOOLS_SHA256_H
#define VELMORA_TOOLS_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::cli {

class Sha256 {
 public:
  Sha256();
  void Update(const uint8_t* data, size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string FinishHex();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes
};

// Reads the file whole: its size and digest. Answers false with a reason.
bool FileSha256(const std::string& path, uint64_t& size, std::string& hex, std::string& error);

}  // namespace velmora::cli

#endif
