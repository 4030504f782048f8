// Subtitle retrieval through the interface: a file with a fixed PAT and PMT
// (one DVB subtitle stream) followed by arbitrary packets on the subtitle and
// PCR PIDs, selected with options from the input and pulled to its end. This
// reaches the PES reassembly, the segment walk, the decoder and the clocks.
//
// Input: byte 0 chooses the options, then records of 185 bytes. A record's
// first byte chooses the packet kind (low 2 bits: subtitle continuation,
// subtitle start with a PES header, PCR, subtitle start as given) and its
// continuity counter (high 4 bits); the other 184 bytes are the payload.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_packets.h"
#include "velmora/velmora.h"

namespace {

using velmora::fuzzing::PutNullPackets;
using velmora::fuzzing::PutPacket;
using velmora::fuzzing::PutPat;

constexpr size_t kMaxInput = 1 << 18;  // resource cap
constexpr uint16_t kPmtPid = 0x20;
constexpr uint16_t kSubtitlePid = 0x200;
constexpr uint16_t kPcrPid = 0x201;

void PutPcr(std::vector<uint8_t>& out, const uint8_t* bytes) {
  uint8_t packet[188];
  std::memset(packet, 0xFF, sizeof packet);
  packet[0] = 0x47;
  packet[1] = kPcrPid >> 8;
  packet[2] = kPcrPid & 0xFF;
  packet[3] = 0x20;  // adaptation field only
  packet[4] = 183;
  packet[5] = static_cast<uint8_t>(0x10 | (bytes[0] & 0x80));  // PCR, maybe a discontinuity
  std::memcpy(packet + 6, bytes + 1, 6);
  out.insert(out.end(), packet, packet + 188);
}

std::vector<uint8_t> Tables() {
  std::vector<uint8_t> out;
  PutPat(out, kPmtPid);
  uint8_t pmt[] = {0x00, 0x02, 0xB0, 0x1C, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE2, 0x01,
                   0xF0, 0x00, 0x06, 0xE2, 0x00, 0xF0, 0x0A, 0x59, 0x08, 'e',  'n',
                   'g',  0x10, 0x00, 0x01, 0x00, 0x02, 0,    0,    0,    0};
  velmora::fuzzing::SealSection(pmt, sizeof pmt);
  PutPacket(out, kPmtPid, true, 0, pmt, sizeof pmt);
  const uint8_t first[7] = {0, 0, 0, 0, 0, 0x80, 0};
  PutPcr(out, first);
  PutNullPackets(out, 9);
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
  for (size_t at = 1; at + 185 <= size; at += 185) {
    const uint8_t kind = data[at] & 3;
    const uint8_t cc = data[at] >> 4;
    const uint8_t* payload = data + at + 1;
    if (kind == 2) {
      PutPcr(stream, payload);
    } else if (kind == 1) {
      uint8_t pes[184];
      std::memcpy(pes, payload, sizeof pes);
      // private_stream_1 with a PTS; the length and the data field come from
      // the input.
      const uint8_t header[] = {0x00, 0x00, 0x01,    0xBD, pes[4],  pes[5], 0x80, 0x80,
                                0x05, 0x21, pes[10], 0x01, pes[12], 0x01,   0x20, 0x00};
      std::memcpy(pes, header, sizeof header);
      PutPacket(stream, kSubtitlePid, true, cc, pes, sizeof pes);
    } else {
      PutPacket(stream, kSubtitlePid, kind == 3, cc, payload, 184);
    }
  }
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stream.data()),
              static_cast<std::streamsize>(stream.size()));
  }

  IClassFactory* factory = nullptr;
  IVelmora* velmora = nullptr;
  if (DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
      S_OK) {
    __builtin_trap();
  }
  if (factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&velmora)) != S_OK) {
    __builtin_trap();
  }
  factory->Release();
  const std::u16string wide(path.begin(), path.end());
  velmora->OpenFile(reinterpret_cast<const VelmoraWChar*>(wide.c_str()));
  velmora->Analyze();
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
      if (rewound) break;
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
