// The HTTP response check and the chunked decoder on arbitrary bytes: the
// first byte chooses where the body is cut into blocks; decoding the blocks
// must give the same data as decoding the body whole, and nothing is read
// or written outside the blocks. The status, reason and coding kept stay
// bounded and printable; only a 200 with codings understood is accepted.
// libFuzzer -max_len: 16384
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/chunked_decoder.h"
#include "net/http_response.h"

namespace {

std::vector<uint8_t> Decode(const uint8_t* data, size_t size, size_t step) {
  std::vector<uint8_t> scratch(size + 1);
  velmora::net::ChunkedDecoder decoder(scratch.data());
  std::vector<uint8_t> out;
  for (size_t at = 0; at < size;) {
    const size_t length = step == 0 ? size - at : std::min(step, size - at);
    std::vector<uint8_t> block(data + at, data + at + length);
    velmora::net::PacketBlock descriptor{block.data(), static_cast<int32_t>(length), 0, 0};
    const int32_t verdict = decoder.DechunkBlock(descriptor);
    if (descriptor.offset < 0 || descriptor.length > static_cast<int32_t>(length) ||
        descriptor.offset > descriptor.length) {
      __builtin_trap();
    }
    out.insert(out.end(), block.begin() + descriptor.offset, block.begin() + descriptor.length);
    at += length;
    if (verdict < 0) break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + data[0] % 64;
  ++data;
  --size;
  velmora::net::HttpResponseHead head;
  const int32_t verdict = velmora::net::ParseHttpResponse(data, static_cast<int32_t>(size), head);
  // What the reader keeps of a response stays within its bounds and may
  // stand in a diagnostic line.
  for (const std::string* text : {&head.reason, &head.refusedCoding}) {
    if (text->size() > velmora::net::HttpResponseHead::kTextCapacity) __builtin_trap();
    for (char c : *text) {
      if (c < 0x20 || c > 0x7E) __builtin_trap();
    }
  }
  if (head.status < 0 || head.status > 999) __builtin_trap();
  size_t body = 0;
  if (verdict == velmora::net::HttpAccepted) {
    if (head.status != 200 || !head.refusedCoding.empty()) __builtin_trap();
    if (head.headerLength <= 0 || static_cast<size_t>(head.headerLength) > size) __builtin_trap();
    if (head.chunked && head.contentLength != -1) __builtin_trap();
    body = static_cast<size_t>(head.headerLength);
  }
  const std::vector<uint8_t> whole = Decode(data + body, size - body, 0);
  const std::vector<uint8_t> split = Decode(data + body, size - body, step);
  if (whole != split) __builtin_trap();
  return 0;
}
