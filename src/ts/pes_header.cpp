#include "ts/pes_header.h"

namespace velmora::ts {

// Placeholder until the header walk exists.
Result ReadPesHeader(const uint8_t* packet, PesHeaderInfo& info) {
  (void)packet;
  (void)info;
  return kFail;
}

int64_t ReadTimestamp(const uint8_t* b) {
  return (static_cast<int64_t>((b[0] >> 1) & 7) << 30) | (static_cast<int64_t>(b[1]) << 22) |
         (static_cast<int64_t>(b[2] >> 1) << 15) | (static_cast<int64_t>(b[3]) << 7) | (b[4] >> 1);
}

}  // namespace velmora::ts
