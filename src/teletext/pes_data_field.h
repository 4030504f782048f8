// The PES data field of EBU teletext (ETSI EN 300 472, 4.3 and 4.4):
// data_identifier 0x10-0x1F, then data units. Units 0x02 (non-subtitle) and
// 0x03 (subtitle) of data_unit_length 44 carry one teletext packet each;
// stuffing (0xFF) and other units are passed over by their length.
#ifndef VELMORA_TELETEXT_PES_DATA_FIELD_H
#define VELMORA_TELETEXT_PES_DATA_FIELD_H

#include <cstdint>

namespace velmora::teletext {

inline constexpr int kPacketSize = 42;  // magazine and packet address, 40 data bytes

// One packet with its bytes in EN 300 706 order (bit 1 least significant).
struct TeletextPacket {
  uint8_t bytes[kPacketSize];
  bool subtitleUnit;  // data_unit_id 0x03
};

// Walks the data units of one PES data field. Never reads outside it.
class CDataFieldReader {
 public:
  CDataFieldReader(const uint8_t* field, int32_t size);

  // False when the field is not EBU teletext (data_identifier).
  bool IsTeletext() const { return teletext_; }
  // The next teletext packet; false at the end of the field.
  bool Next(TeletextPacket& packet);
  // A unit ran past the end, or a teletext unit had a wrong length or
  // framing code.
  int32_t Malformed() const { return malformed_; }

 private:
  const uint8_t* field_;
  int32_t size_;
  int32_t position_ = 1;
  int32_t malformed_ = 0;
  bool teletext_;
};

}  // namespace velmora::teletext

#endif
