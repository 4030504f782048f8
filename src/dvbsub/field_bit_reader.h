// FieldBitReader: reads bit fields, most significant bit first, from one
// pixel-data field. A read that needs bits past the end yields zero, moves
// to the end and marks the reader failed; the mark stays.
#ifndef VELMORA_DVBSUB_FIELD_BIT_READER_H
#define VELMORA_DVBSUB_FIELD_BIT_READER_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora::dvbsub {

class FieldBitReader {
 public:
  FieldBitReader(const uint8_t* data, size_t length)
      : data_(data), length_(length), bitLength_(length * 8) {}

  // count from 0 to 32.
  uint32_t Read(int count) {
    if (count > cachedBits_) {
      Refill();
      if (count > cachedBits_ || failed_) {
        failed_ = true;
        bitPos_ = bitLength_;
        cache_ = 0;
        cachedBits_ = 0;
        return 0;
      }
    }
    if (count == 0) return 0;
    const uint32_t value = static_cast<uint32_t>(cache_ >> (64 - count));
    cache_ <<= count;
    cachedBits_ -= count;
    bitPos_ += static_cast<size_t>(count);
    return value;
  }
  // True when count bits (up to 56) are at hand, refilling if need be; Take
  // then reads them without the checks of Read.
  bool Have(int count) {
    if (count > cachedBits_) Refill();
    return count <= cachedBits_ && !failed_;
  }
  // The next count bits (1 to those Have vouched for), left where they are.
  uint32_t Peek(int count) const { return static_cast<uint32_t>(cache_ >> (64 - count)); }
  // count from 1 to the bits Have vouched for.
  uint32_t Take(int count) {
    const uint32_t value = static_cast<uint32_t>(cache_ >> (64 - count));
    cache_ <<= count;
    cachedBits_ -= count;
    bitPos_ += static_cast<size_t>(count);
    return value;
  }
  size_t BytePosition() const { return bitPos_ >> 3; }
  int BitPosition() const { return static_cast<int>(bitPos_ & 7); }
  bool AtEnd() const { return bitPos_ >= bitLength_; }
  bool Failed() const { return failed_; }

 private:
  // Tops the cache up to at least 57 bits, or to the end of the field. The
  // cache holds the next bits left-aligned; nextByte_ is the first byte not
  // in it. Never reads past data + length.
  void Refill() {
    if (length_ >= 8 && nextByte_ <= length_ - 8 && cachedBits_ <= 56) {
      // One load, put in big-endian order (compilers make the swap one
      // instruction).
      uint64_t word;
      std::memcpy(&word, data_ + nextByte_, 8);
      if constexpr (std::endian::native == std::endian::little) {
        word = ((word & 0x00000000FFFFFFFFull) << 32) | ((word & 0xFFFFFFFF00000000ull) >> 32);
        word = ((word & 0x0000FFFF0000FFFFull) << 16) | ((word & 0xFFFF0000FFFF0000ull) >> 16);
        word = ((word & 0x00FF00FF00FF00FFull) << 8) | ((word & 0xFF00FF00FF00FF00ull) >> 8);
      }
      // Take whole bytes that fit beside the cached bits.
      const int take = (64 - cachedBits_) >> 3;
      cache_ |= (take == 8 ? word : word >> (64 - 8 * take)) << (64 - cachedBits_ - 8 * take);
      cachedBits_ += 8 * take;
      nextByte_ += static_cast<size_t>(take);
      return;
    }
    while (cachedBits_ <= 56 && nextByte_ < length_) {
      cache_ |= static_cast<uint64_t>(data_[nextByte_++]) << (56 - cachedBits_);
      cachedBits_ += 8;
    }
  }

  const uint8_t* data_;
  size_t length_;
  size_t bitLength_;
  size_t bitPos_ = 0;  // bits consumed
  size_t nextByte_ = 0;
  uint64_t cache_ = 0;
  int cachedBits_ = 0;
  bool failed_ = false;
};

}  // namespace velmora::dvbsub

#endif
