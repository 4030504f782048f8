#include "ts/ts_parser.h"

namespace velmora::ts {

CTsParser::CTsParser() = default;
CTsParser::~CTsParser() = default;

// Placeholder until the parser exists.
bool CTsParser::Probe(const uint8_t* data, int32_t length) {
  (void)data;
  (void)length;
  return true;
}

Result CTsParser::ParsePes(const uint8_t* buffer, int32_t position, PesHeaderInfo& info) const {
  return ReadPesHeader(buffer + position, info);
}

}  // namespace velmora::ts
