/*
 * Walks the data units of one PES data field and yields its teletext packets in the bit order the
 * Hamming and parity checks expect. A badly formed teletext unit is counted and skipped, while one
 * that runs past the end stops the walk.
 */
#include "teletext/pes_data_field.h"

#include "teletext/hamming.h"

namespace velmora::teletext {
namespace {

constexpr uint8_t kNonSubtitleUnit = 0x02;
constexpr uint8_t kSubtitleUnit = 0x03;
constexpr uint8_t kTeletextUnitLength = 44;
constexpr uint8_t kFramingCode = 0xE4;

}  // namespace

// The size is tested first, so an empty field is not read.
CDataFieldReader::CDataFieldReader(const uint8_t* field, int32_t size)
    : field_(field), size_(size), teletext_(size >= 1 && field[0] >= 0x10 && field[0] <= 0x1F) {}

bool CDataFieldReader::Next(TeletextPacket& packet) {
  if (!teletext_) return false;
  while (position_ < size_) {
    // data_unit_id 8, data_unit_length 8, data_field(length)
    if (size_ - position_ < 2) {
      ++malformed_;
      position_ = size_;
      return false;
    }
    const uint8_t id = field_[position_];
    const uint8_t length = field_[position_ + 1];
    const int32_t body = position_ + 2;
    if (length > size_ - body) {
      ++malformed_;
      position_ = size_;
      return false;
    }
    // Moved on before the unit is judged, so that each continue below goes on with the next unit.
    position_ = body + length;
    if (id != kNonSubtitleUnit && id != kSubtitleUnit) continue;
    // reserved 2, field_parity 1, line_offset 5, framing_code 8,
    // magazine_and_packet_address 16, data_block 320
    if (length != kTeletextUnitLength || field_[body + 1] != kFramingCode) {
      ++malformed_;
      continue;
    }
    // Skips the parity and line byte and the framing code: 2 + 42 bytes make up the length of 44.
    for (int i = 0; i < kPacketSize; ++i) packet.bytes[i] = ReverseBits(field_[body + 2 + i]);
    packet.subtitleUnit = id == kSubtitleUnit;
    return true;
  }
  return false;
}

}  // namespace velmora::teletext
