// The probe with a fixed PAT and PMT that list one stream of every analysed
// type, and arbitrary packets on those streams: every analyser is reached
// through the PES hand-off, start packets and continuations alike.
//
// Input: records of 185 bytes. Byte 0 picks the stream (low 4 bits, modulo
// the number of streams), the
// payload_unit_start_indicator (bit 4) and whether the payload begins with a
// PES header of the stream's own (bit 5); the other 184 bytes are the payload.
// libFuzzer -max_len: 7400  (40 records)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_packets.h"
#include "ts/ts_parser.h"

namespace {

using velmora::fuzzing::PutNullPackets;
using velmora::fuzzing::PutPacket;
using velmora::fuzzing::PutPat;

constexpr size_t kMaxInput = 1 << 20;  // resource cap
constexpr uint16_t kPmtPid = 0x20;
constexpr uint16_t kFirstPid = 0x100;
// Stream types, and for 0x06 the descriptor that names the format: AC-3,
// E-AC-3, DTS, AAC.
constexpr uint8_t kTypes[] = {0x01, 0x02, 0x03, 0x04, 0x0F, 0x11, 0x1B, 0x24,
                              0x81, 0x87, 0x82, 0x06, 0x06, 0x06, 0x06};
constexpr uint8_t kPrivateDescriptors[] = {0x6A, 0x7A, 0x7B, 0x7C};
constexpr int kStreams = sizeof kTypes;

// A section after its pointer_field, with its CRC_32.
std::vector<uint8_t> Tables() {
  std::vector<uint8_t> out;
  PutPat(out, kPmtPid);
  std::vector<uint8_t> pmt = {0x00, 0x02, 0xB0, 0x00, 0x00, 0x01, 0xC1,
                              0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00};
  int privateStreams = 0;
  for (int k = 0; k < kStreams; ++k) {
    const uint16_t pid = static_cast<uint16_t>(kFirstPid + k);
    const bool described = kTypes[k] == 0x06;
    pmt.insert(pmt.end(),
               {kTypes[k], static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid), 0xF0,
                static_cast<uint8_t>(described ? 2 : 0)});
    if (described) pmt.insert(pmt.end(), {kPrivateDescriptors[privateStreams++], 0x00});
  }
  pmt.insert(pmt.end(), {0, 0, 0, 0});
  const size_t sectionLength = pmt.size() - 4;  // after the 3-byte head, pointer excluded
  pmt[2] = static_cast<uint8_t>(0xB0 | (sectionLength >> 8));
  pmt[3] = static_cast<uint8_t>(sectionLength);
  velmora::fuzzing::SealSection(pmt.data(), pmt.size());
  PutPacket(out, kPmtPid, true, 0, pmt.data(), pmt.size());
  PutNullPackets(out, 9);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static const std::vector<uint8_t> tables = Tables();
  std::vector<uint8_t> stream = tables;
  uint8_t cc[kStreams] = {};
  for (size_t at = 0; at + 185 <= size; at += 185) {
    const int k = (data[at] & 0x0F) % kStreams;
    const bool start = (data[at] & 0x10) != 0;
    uint8_t payload[184];
    std::memcpy(payload, data + at + 1, sizeof payload);
    if (start && (data[at] & 0x20)) {
      // A PES header with a PTS, so that the payload reaches the analyser.
      const uint8_t header[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80,
                                0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
      std::memcpy(payload, header, sizeof header);
    }
    PutPacket(stream, static_cast<uint16_t>(kFirstPid + k), start, cc[k]++, payload,
              sizeof payload);
  }
  velmora::ts::CTsParser parser;
  // Split in two so that the carry between buffers is exercised too.
  const size_t first = (stream.size() / 2) + (size % 188);
  const size_t cut = first < stream.size() ? first : stream.size();
  std::vector<uint8_t> head(stream.begin(), stream.begin() + static_cast<long>(cut));
  std::vector<uint8_t> tail(stream.begin() + static_cast<long>(cut), stream.end());
  parser.Probe(head.data(), static_cast<int32_t>(head.size()));
  if (!tail.empty()) parser.Probe(tail.data(), static_cast<int32_t>(tail.size()));
  parser.EndProbe();  // pending payloads go to their analysers
  return 0;
}
