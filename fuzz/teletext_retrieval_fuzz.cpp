// Teletext retrieval through IVelmora4: a file with a fixed PAT and PMT (one
// teletext stream, page 888 announced) followed by records that become
// packets on the teletext PID and its clock, its pages listed, selected and
// their cues pulled to the end. This reaches the teletext sink's PES
// assembly, its time line (with a clock, or none), the decoder, the page
// table and the cue hand-over.
//
// Input: byte 0 chooses: bit 0 the program sends no PCR (PCR_PID 0x1FFF),
// bit 1 every subtitle page is selected (else page 888), bit 2 a second
// pass after Rewind, bits 3-7 the time-out in seconds (0: the default).
// Then records; the low 2 bits of a record's first byte H choose its kind:
//   0  a teletext PES: 2 bytes length L, then L bytes of the data field
//      (from data_identifier on) in packets of continuous counters; its PTS
//      moves on (H >> 2) * 40 ms
//   1  the same without a PTS
//   2  a packet of the teletext PID as given: 184 bytes of payload; bit 2 of
//      H is the payload_unit_start_indicator, bits 4-7 the continuity counter
//   3  the clock moves on (H >> 2) * 40 ms: a PCR in the teletext PID's
//      adaptation field (unless the program sends none)
// libFuzzer -max_len: 32768
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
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
constexpr uint16_t kTeletextPid = 0x300;
constexpr int64_t kFieldTicks = 3600;  // 40 ms

void PutClock(std::vector<uint8_t>& out, int64_t base, uint8_t& cc) {
  uint8_t packet[188];
  std::memset(packet, 0xFF, sizeof packet);
  packet[0] = 0x47;
  packet[1] = kTeletextPid >> 8;
  packet[2] = kTeletextPid & 0xFF;
  packet[3] = static_cast<uint8_t>(0x20 | (cc & 0x0F));  // adaptation field only
  packet[4] = 183;
  packet[5] = 0x10;
  packet[6] = static_cast<uint8_t>(base >> 25);
  packet[7] = static_cast<uint8_t>(base >> 17);
  packet[8] = static_cast<uint8_t>(base >> 9);
  packet[9] = static_cast<uint8_t>(base >> 1);
  packet[10] = static_cast<uint8_t>((base & 1) << 7 | 0x7E);
  packet[11] = 0;
  out.insert(out.end(), packet, packet + 188);
}

// A teletext PES (stream_id 0xBD, a 36-byte header as EN 300 472 wants)
// around a data field, cut into packets.
void PutTeletextPes(std::vector<uint8_t>& out, bool hasPts, int64_t pts, const uint8_t* field,
                    size_t length, uint8_t& cc) {
  std::vector<uint8_t> pes = {
      0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x80, static_cast<uint8_t>(hasPts ? 0x80 : 0x00), 0x24};
  if (hasPts) {
    pes.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
    pes.push_back(static_cast<uint8_t>(pts >> 22));
    pes.push_back(static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1));
    pes.push_back(static_cast<uint8_t>(pts >> 7));
    pes.push_back(static_cast<uint8_t>(((pts << 1) & 0xFE) | 1));
  }
  while (pes.size() < 45) pes.push_back(0xFF);
  pes.insert(pes.end(), field, field + length);
  const size_t pesLength = pes.size() - 6;
  if (pesLength <= 0xFFFF) {
    pes[4] = static_cast<uint8_t>(pesLength >> 8);
    pes[5] = static_cast<uint8_t>(pesLength);
  }
  for (size_t at = 0; at < pes.size(); at += 184) {
    const size_t n = pes.size() - at < 184 ? pes.size() - at : 184;
    PutPacket(out, kTeletextPid, at == 0, cc++, pes.data() + at, n);
  }
}

std::vector<uint8_t> Tables(bool clockless) {
  std::vector<uint8_t> out;
  PutPat(out, kPmtPid);
  const uint16_t pcrPid = clockless ? 0x1FFF : kTeletextPid;
  uint8_t pmt[] = {0x00,
                   0x02,
                   0xB0,
                   0x19,
                   0x00,
                   0x01,
                   0xC1,
                   0x00,
                   0x00,
                   static_cast<uint8_t>(0xE0 | (pcrPid >> 8)),
                   static_cast<uint8_t>(pcrPid),
                   0xF0,
                   0x00,
                   0x06,
                   static_cast<uint8_t>(0xE0 | (kTeletextPid >> 8)),
                   static_cast<uint8_t>(kTeletextPid),
                   0xF0,
                   0x07,
                   0x56,
                   0x05,
                   'e',
                   'n',
                   'g',
                   0x10,  // type 2, magazine 0 (8)
                   0x88,
                   0,
                   0,
                   0,
                   0};
  velmora::fuzzing::SealSection(pmt, sizeof pmt);
  PutPacket(out, kPmtPid, true, 0, pmt, sizeof pmt);
  PutNullPackets(out, 9);
  return out;
}

std::string TempPath() {
  static int marker;
  return (std::filesystem::temp_directory_path() /
          ("velmora-teletext-retrieval-fuzz-" +
           std::to_string(reinterpret_cast<uintptr_t>(&marker)) + ".ts"))
      .string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  static const std::string path = TempPath();
  const uint8_t options = data[0];
  const bool clockless = (options & 1) != 0;
  std::vector<uint8_t> stream = Tables(clockless);
  int64_t clock = 0;
  int64_t pts = 45000;
  uint8_t cc = 0;
  if (!clockless) PutClock(stream, clock, cc);
  size_t at = 1;
  while (at < size) {
    const uint8_t record = data[at++];
    const int64_t step = (record >> 2) * kFieldTicks;
    switch (record & 3) {
      case 0:
      case 1: {
        if (at + 2 > size) break;
        size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (length > size - at) length = size - at;
        pts += step;
        PutTeletextPes(stream, (record & 3) == 0, pts, data + at, length, cc);
        at += length;
        break;
      }
      case 2: {
        uint8_t payload[184];
        std::memset(payload, 0xFF, sizeof payload);
        const size_t n = size - at < 184 ? size - at : 184;
        std::memcpy(payload, data + at, n);
        at += n;
        PutPacket(stream, kTeletextPid, (record & 4) != 0, record >> 4, payload, sizeof payload);
        break;
      }
      default:
        clock += step;
        if (!clockless) PutClock(stream, clock, cc);
        break;
    }
  }
  IVelmora4* velmora = AnalysedFileObject<IVelmora4>(path, stream, IID_IVelmora4);
  velmora->SetTeletextTimeOut(static_cast<uint32_t>(options >> 3) * 1000);
  velmora->SelectTeletextPage(kTeletextPid,
                              (options & 2) != 0 ? VELMORA_TELETEXT_ALL_PAGES : 0x888);
  auto cue = std::make_unique<VelmoraTeletextCue>();
  bool rewound = false;
  for (int calls = 0; calls < 10000; ++calls) {
    uint32_t pid;
    int64_t time, ptsOut, clockOut;
    uint8_t timeout;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = -1;
    const HRESULT result = velmora->GetNextSubtitle(&pid, 0, 0, &time, &ptsOut, &clockOut, &timeout,
                                                    &canvas, &width, &height, &progress);
    while (velmora->GetTeletextCue(cue.get()) == S_OK) {
      // A cue's spans lie inside its text.
      if (cue->spanCount > VELMORA_TELETEXT_MAX_SPANS) __builtin_trap();
      for (uint32_t i = 0; i < cue->spanCount; ++i) {
        if (cue->spans[i].offset + cue->spans[i].length > cue->textLength) __builtin_trap();
      }
      if (cue->endMs < cue->startMs) __builtin_trap();
    }
    if (result == E_FAIL && progress == -1) {
      if (rewound || (options & 4) == 0) break;
      velmora->Rewind();
      rewound = true;
    }
  }
  uint32_t pages = 0;
  velmora->GetTeletextPageCount(&pages);
  for (uint32_t i = 0; i < pages; ++i) {
    VelmoraTeletextPage page;
    if (velmora->GetTeletextPage(i, &page) != S_OK) __builtin_trap();
  }
  velmora->Release();
  return 0;
}
