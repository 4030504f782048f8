/*
 * Computes the section checksum one byte at a time, with a 256-entry table built at compile time.
 */
#include "ts/crc32.h"

#include <array>

namespace velmora::ts {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t SectionCrc32(const uint8_t* data, int32_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int32_t i = 0; i < length; ++i) {
    // The register's top byte, mixed with the next data byte, picks the entry; empty input yields
    // 0xFFFFFFFF.
    crc = (crc << 8) ^ kTable[((crc >> 24) ^ data[i]) & 0xFF];
  }
  return crc;
}

}  // namespace velmora::ts
