// Subtitle retrieval through the interface: a file with a fixed PAT and PMT
// (one DVB subtitle stream, pages 1 and 2) followed by records that become
// packets on the subtitle and PCR PIDs, selected with options from the input
// and pulled to its end. This reaches the PES reassembly, the segment walk,
// the decoder and the clocks, at every packet spacing the library reads.
//
// Input: byte 0 chooses the options (bits 0-2 greyscale, contrast, drawn
// area; the byte is also the contrast level) and the packet spacing (bits
// 3-4: 188, 192, 204, 208; bit 5 a second pass after Rewind). Then records; the low 2 bits of a
// record's first byte H choose its kind:
//   0  a subtitle PES: 2 bytes length L, then L bytes of segments, which the
//      target frames as a PES data field (PTS, data_identifier,
//      subtitle_stream_id, end marker) in packets of continuous counters; its
//      PTS moves on (H >> 2) half seconds
//   1  a PCR packet: 6 bytes of PCR fields; bit 7 of H sets the
//      discontinuity indicator
//   2  a subtitle packet as given: 184 bytes of payload; bit 2 of H is the
//      payload_unit_start_indicator, bits 4-7 the continuity counter
//   3  the clock moves on (H >> 2) half seconds: one PCR packet
// A display set therefore costs its segments and four bytes.
// libFuzzer -max_len: 32768
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_object.h"
#include "fuzz_packets.h"
#include "velmora/velmora.h"

namespace {

using velmora::fuzzing::AnalysedFileObject;
using velmora::fuzzing::PutNullPackets;
using velmora::fuzzing::PutPacket;
using velmora::fuzzing::PutPat;

constexpr size_t kMaxInput = 1 << 18;  // resource cap
constexpr uint16_t kPmtPid = 0x20;
constexpr uint16_t kSubtitlePid = 0x200;
constexpr uint16_t kPcrPid = 0x201;
constexpr int64_t kHalfSecond = 45000;
constexpr int kSpacings[4] = {188, 192, 204, 208};

void PutPcr(std::vector<uint8_t>& out, const uint8_t fields[6], bool discontinuity) {
  uint8_t packet[188];
  std::memset(packet, 0xFF, sizeof packet);
  packet[0] = 0x47;
  packet[1] = kPcrPid >> 8;
  packet[2] = kPcrPid & 0xFF;
  packet[3] = 0x20;  // adaptation field only
  packet[4] = 183;
  packet[5] = static_cast<uint8_t>(0x10 | (discontinuity ? 0x80 : 0));
  std::memcpy(packet + 6, fields, 6);
  out.insert(out.end(), packet, packet + 188);
}

void PutClock(std::vector<uint8_t>& out, int64_t base) {
  const uint8_t fields[6] = {static_cast<uint8_t>(base >> 25),
                             static_cast<uint8_t>(base >> 17),
                             static_cast<uint8_t>(base >> 9),
                             static_cast<uint8_t>(base >> 1),
                             static_cast<uint8_t>((base & 1) << 7 | 0x7E),
                             0};
  PutPcr(out, fields, false);
}

// A PES data field of DVB subtitles around segments, cut into packets.
void PutSubtitlePes(std::vector<uint8_t>& out, int64_t pts, const uint8_t* segments, size_t length,
                    uint8_t& cc) {
  std::vector<uint8_t> pes = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x80, 0x80, 0x05};
  pes.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
  pes.push_back(static_cast<uint8_t>(pts >> 22));
  pes.push_back(static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1));
  pes.push_back(static_cast<uint8_t>(pts >> 7));
  pes.push_back(static_cast<uint8_t>(((pts << 1) & 0xFE) | 1));
  pes.push_back(0x20);  // data_identifier
  pes.push_back(0x00);  // subtitle_stream_id
  pes.insert(pes.end(), segments, segments + length);
  pes.push_back(0xFF);  // end_of_PES_data_field_marker
  const size_t pesLength = pes.size() - 6;
  if (pesLength <= 0xFFFF) {
    pes[4] = static_cast<uint8_t>(pesLength >> 8);
    pes[5] = static_cast<uint8_t>(pesLength);
  }
  for (size_t at = 0; at < pes.size(); at += 184) {
    const size_t n = pes.size() - at < 184 ? pes.size() - at : 184;
    PutPacket(out, kSubtitlePid, at == 0, cc++, pes.data() + at, n);
  }
}

std::vector<uint8_t> Tables() {
  std::vector<uint8_t> out;
  PutPat(out, kPmtPid);
  uint8_t pmt[] = {0x00, 0x02, 0xB0, 0x1C, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE2, 0x01,
                   0xF0, 0x00, 0x06, 0xE2, 0x00, 0xF0, 0x0A, 0x59, 0x08, 'e',  'n',
                   'g',  0x10, 0x00, 0x01, 0x00, 0x02, 0,    0,    0,    0};
  velmora::fuzzing::SealSection(pmt, sizeof pmt);
  PutPacket(out, kPmtPid, true, 0, pmt, sizeof pmt);
  PutClock(out, 0);
  PutNullPackets(out, 9);
  return out;
}

// The 188-byte packets spaced out with filler; 0x0F reads as a segment sync
// byte, so stray filler in a PES would show.
std::vector<uint8_t> Spaced(const std::vector<uint8_t>& packets, int spacing) {
  if (spacing == 188) return packets;
  std::vector<uint8_t> out;
  out.reserve(packets.size() / 188 * static_cast<size_t>(spacing));
  for (size_t at = 0; at + 188 <= packets.size(); at += 188) {
    out.insert(out.end(), packets.begin() + static_cast<long>(at),
               packets.begin() + static_cast<long>(at + 188));
    out.insert(out.end(), static_cast<size_t>(spacing - 188), 0x0F);
  }
  return out;
}

std::string TempPath() {
  static int marker;
  return (std::filesystem::temp_directory_path() /
          ("velmora-retrieval-fuzz-" + std::to_string(reinterpret_cast<uintptr_t>(&marker)) +
           ".ts"))
      .string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  static const std::vector<uint8_t> tables = Tables();
  static const std::string path = TempPath();
  std::vector<uint8_t> stream = tables;
  int64_t pcrBase = 0;
  int64_t pesPts = kHalfSecond;
  uint8_t cc = 0;
  size_t at = 1;
  while (at < size) {
    const uint8_t record = data[at++];
    const int64_t step = (record >> 2) * kHalfSecond;
    switch (record & 3) {
      case 0: {
        if (at + 2 > size) break;
        size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (length > size - at) length = size - at;
        pesPts += step;
        PutSubtitlePes(stream, pesPts, data + at, length, cc);
        at += length;
        break;
      }
      case 1:
        if (at + 6 > size) break;
        PutPcr(stream, data + at, (record & 0x80) != 0);
        at += 6;
        break;
      case 2: {
        uint8_t payload[184];
        std::memset(payload, 0xFF, sizeof payload);
        const size_t n = size - at < 184 ? size - at : 184;
        std::memcpy(payload, data + at, n);
        at += n;
        PutPacket(stream, kSubtitlePid, (record & 4) != 0, record >> 4, payload, sizeof payload);
        break;
      }
      default:
        pcrBase += step;
        PutClock(stream, pcrBase);
        break;
    }
  }
  stream = Spaced(stream, kSpacings[(data[0] >> 3) & 3]);
  IVelmora* velmora = AnalysedFileObject<IVelmora>(path, stream, IID_IVelmora);
  const uint8_t options = data[0];
  velmora->SelectSubtitleStream(kSubtitlePid, 0, options & 1, options & 2, options, options & 4);
  bool rewound = false;
  for (int calls = 0; calls < 10000; ++calls) {
    uint32_t pid;
    int64_t time, pts, clock;
    uint8_t timeout;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = -1;
    const HRESULT result = velmora->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout,
                                                    &canvas, &width, &height, &progress);
    if (result == E_FAIL && progress == -1) {  // the end of the file: once more from the start
      // Rewind clears the whole canvas, a cost that would dominate every
      // run: the second pass only when the input asks for it.
      if (rewound || (options & 0x20) == 0) break;
      velmora->Rewind();
      rewound = true;
      continue;
    }
    if (result >= 0 && result != VELMORA_NOT_SUBTITLE_DATA) {
      // Read across the whole canvas so that a wrong size shows.
      uint32_t sum = 0;
      for (int64_t i = 0; i < static_cast<int64_t>(width) * height * 4; i += 4093) sum += canvas[i];
      if (sum == 0xFFFFFFFFu) __builtin_trap();  // keeps the reads
    }
  }
  velmora->Release();
  return 0;
}
