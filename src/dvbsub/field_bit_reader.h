// FieldBitReader: reads bit fields, most significant bit first, from one
// pixel-data field. A read that needs bits past the end yields zero, moves
// to the end and marks the reader failed; the mark stays.
#ifndef VELMORA_DVBSUB_FIELD_BIT_READER_H
#define VELMORA_DVBSUB_FIELD_BIT_READER_H

#include <cstddef>
#include <cstdint>

namespace velmora::dvbsub {

class FieldBitReader {
 public:
  FieldBitReader(const uint8_t* data, size_t length) : data_(data), bitLength_(length * 8) {}

  // count from 0 to 32.
  uint32_t Read(int count) {
    if (failed_ || bitLength_ - bitPos_ < static_cast<size_t>(count)) {
      failed_ = true;
      bitPos_ = bitLength_;
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const uint8_t byte = data_[bitPos_ >> 3];
      value = (value << 1) | ((byte >> (7 - (bitPos_ & 7))) & 1u);
      ++bitPos_;
    }
    return value;
  }
  size_t BytePosition() const { return bitPos_ >> 3; }
  int BitPosition() const { return static_cast<int>(bitPos_ & 7); }
  bool AtEnd() const { return bitPos_ >= bitLength_; }
  bool Failed() const { return failed_; }

 private:
  const uint8_t* data_;
  size_t bitLength_;
  size_t bitPos_ = 0;
  bool failed_ = false;
};

}  // namespace velmora::dvbsub

#endif
