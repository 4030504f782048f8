// ByteReader: positional big-endian reads over one span of bytes. A read
// outside the span yields zero and marks the reader failed (the mark stays),
// so table parsers can walk hostile lengths without touching memory past the
// section they were given.
#ifndef VELMORA_TS_BYTE_READER_H
#define VELMORA_TS_BYTE_READER_H

#include <cstdint>

namespace velmora::ts {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, int32_t size) : data_(data), size_(size > 0 ? size : 0) {}

  uint8_t U8(int32_t at) {
    if (at < 0 || at >= size_) {
      failed_ = true;
      return 0;
    }
    return data_[at];
  }
  uint16_t U16(int32_t at) { return static_cast<uint16_t>((U8(at) << 8) | U8(at + 1)); }
  uint32_t U32(int32_t at) {
    return (static_cast<uint32_t>(U16(at)) << 16) | static_cast<uint32_t>(U16(at + 2));
  }

  int32_t size() const { return size_; }
  bool failed() const { return failed_; }

 private:
  const uint8_t* data_;
  int32_t size_;
  bool failed_ = false;
};

}  // namespace velmora::ts

#endif
