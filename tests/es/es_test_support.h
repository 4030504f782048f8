// Helpers for the elementary-stream analyser tests: zeroed stream state and
// byte strings framed the way the probe hands them over.
#ifndef VELMORA_TESTS_ES_ES_TEST_SUPPORT_H
#define VELMORA_TESTS_ES_ES_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "es/stream_properties.h"

namespace velmora::es::testing {

using Bytes = std::vector<uint8_t>;

// EsStreamState is large (scratch buffers); keep it off the stack.
inline std::unique_ptr<EsStreamState> MakeState() {
  auto state = std::make_unique<EsStreamState>();
  std::memset(state.get(), 0, sizeof(EsStreamState));
  return state;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The first count bytes of data.
inline Bytes Prefix(const Bytes& data, size_t count) {
  return Bytes(data.begin(),
               data.begin() + static_cast<std::ptrdiff_t>(std::min(count, data.size())));
}

// Inserts emulation_prevention_three_byte where a NAL unit needs one.
inline Bytes Escape(const Bytes& unit) {
  Bytes out;
  int zeros = 0;
  for (uint8_t byte : unit) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

// Annex B byte stream: each unit escaped and behind a 4-byte start code.
inline Bytes AnnexB(std::initializer_list<Bytes> units) {
  Bytes out;
  for (const Bytes& unit : units) {
    const Bytes escaped = Escape(unit);
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), escaped.begin(), escaped.end());
  }
  return out;
}

// Names a TEST_P instance after its row's description.
template <typename Case>
std::string RowName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char c : std::string(info.param.description)) {
    name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  }
  return name;
}

}  // namespace velmora::es::testing

#endif
