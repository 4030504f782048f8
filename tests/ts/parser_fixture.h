// Small builders shared by the parser tests.
#ifndef VELMORA_TESTS_TS_PARSER_FIXTURE_H
#define VELMORA_TESTS_TS_PARSER_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ts_writer.h"
#include "ts/ts_parser.h"

namespace velmora::ts::testing {

using velmora::testing::Bytes;

// Names each instance of a table-driven test after its description.
struct ByDescription {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return param.param.description;
  }
};

// A null packet (PID 0x1FFF) with cc 0.
inline Bytes NullPacket() { return velmora::testing::MakePacket(0x1FFF, 0, Bytes(184, 0xFF)); }

// count null packets.
inline Bytes NullPackets(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) velmora::testing::Append(out, NullPacket());
  return out;
}

// Feeds bytes in pieces of at most piece bytes.
inline bool ProbeInPieces(CTsParser& parser, const Bytes& bytes, size_t piece) {
  bool result = true;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    result = parser.Probe(bytes.data() + at, static_cast<int32_t>(n)) && result;
  }
  return result;
}

inline bool ProbeAll(CTsParser& parser, const Bytes& bytes) {
  return parser.Probe(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace velmora::ts::testing

#endif
