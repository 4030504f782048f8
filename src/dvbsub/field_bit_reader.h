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
        nextByte_ = length_;
        cache_ = 0;
        cachedBits_ = 0;
        return 0;
      }
    }
    if (count == 0) return 0;
    return Take(count);
  }
  // count from 1 to 32 of the bits cached.
  uint32_t Take(int count) {
    const uint32_t value = static_cast<uint32_t>(cache_ >> (64 - count));
    Skip(count);
    return value;
  }
  // For hot loops: while a whole 8-byte load fits in the field, LoadWord
  // tops the cache up to at least 56 bits without a check of its own, Cache
  // shows them (the first in the highest bit), CachedBits how many count and
  // Skip(count) passes count of them (0 to those cached).
  bool WordFits() const { return length_ >= 8 && nextByte_ <= length_ - 8; }
  void LoadWord() {
    uint64_t word;
    std::memcpy(&word, data_ + nextByte_, 8);
    if constexpr (std::endian::native == std::endian::little) {
      word = ((word & 0x00000000FFFFFFFFull) << 32) | ((word & 0xFFFFFFFF00000000ull) >> 32);
      word = ((word & 0x0000FFFF0000FFFFull) << 16) | ((word & 0xFFFF0000FFFF0000ull) >> 16);
      word = ((word & 0x00FF00FF00FF00FFull) << 8) | ((word & 0xFF00FF00FF00FF00ull) >> 8);
    }
    cache_ |= word >> cachedBits_;
    nextByte_ += static_cast<size_t>((63 - cachedBits_) >> 3);
    cachedBits_ |= 56;
  }
  uint64_t Cache() const { return cache_; }
  int CachedBits() const { return cachedBits_; }
  void Skip(int count) {
    cache_ <<= count;
    cachedBits_ -= count;
  }
  // The position is that of the next byte to load less the bits cached.
  size_t BytePosition() const { return Position() >> 3; }
  int BitPosition() const { return static_cast<int>(Position() & 7); }
  bool AtEnd() const { return Position() >= bitLength_; }
  bool Failed() const { return failed_; }

 private:
  size_t Position() const { return nextByte_ * 8 - static_cast<size_t>(cachedBits_); }

  // Tops the cache up to at least 56 bits, or to the end of the field. The
  // cache holds the next bits left-aligned: cachedBits_ of them count, and
  // the bits below them are zero or already the field's next bits (a whole
  // load puts in more than it counts), so that a later load may OR the same
  // bits in again. nextByte_ is the first byte not counted. Never reads past
  // data + length.
  void Refill() {
    if (WordFits()) {
      LoadWord();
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
  size_t nextByte_ = 0;
  uint64_t cache_ = 0;
  int cachedBits_ = 0;  // 0 to 63
  bool failed_ = false;
};

}  // namespace velmora::dvbsub

#endif
