// The subtitle decoder alone, in process, for comparing decoding with
// decoding (bench/compare_decoder.sh sets it beside FFmpeg's decoder): the
// PES packets of one PID are taken out of a file first, untimed; then each
// round decodes them all with a fresh decoder, every display set composed on
// the canvas as GetNextSubtitle shows it. Prints the median milliseconds per
// display set over the rounds, and a checksum of the canvases; fails when no
// display set was decoded.
//
//   decode_loop FILE PID [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "dvbsub/pes_data_field.h"
#include "dvbsub/subtitle_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The PES data fields of pid in a file of 188-byte packets: a payload unit
// start begins a packet, its header (ISO/IEC 13818-1 2.4.3.6) is skipped.
std::vector<Bytes> PesDataFields(const Bytes& file, uint32_t pid) {
  std::vector<Bytes> fields;
  Bytes pes;
  auto finish = [&]() {
    if (pes.size() > 9 && pes[0] == 0 && pes[1] == 0 && pes[2] == 1) {
      const size_t start = 9 + static_cast<size_t>(pes[8]);
      if (start < pes.size())
        fields.emplace_back(pes.begin() + static_cast<long>(start), pes.end());
    }
    pes.clear();
  };
  size_t first = 0;
  while (first + 188 <= file.size() && file[first] != 0x47) ++first;
  for (size_t at = first; at + 188 <= file.size(); at += 188) {
    const uint8_t* p = file.data() + at;
    if (p[0] != 0x47 || (((p[1] & 0x1F) << 8) | p[2]) != pid) continue;
    const bool start = (p[1] & 0x40) != 0;
    const int control = (p[3] >> 4) & 3;
    size_t offset = 4;
    if (control == 2 || control == 0) continue;
    if (control == 3) offset += 1 + static_cast<size_t>(p[4]);
    if (offset >= 188) continue;
    if (start) finish();
    pes.insert(pes.end(), p + offset, p + 188);
  }
  finish();
  return fields;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: decode_loop FILE PID [ROUNDS]\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto pid = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::vector<Bytes> fields = PesDataFields(file, pid);
  // The page of the first segment: data_identifier, stream id, then sync,
  // type and page_id.
  uint16_t page = 0;
  for (const Bytes& field : fields) {
    if (field.size() >= 6 && field[2] == 0x0F) {
      page = static_cast<uint16_t>((field[4] << 8) | field[5]);
      break;
    }
  }
  std::vector<double> perSet;
  uint64_t sets = 0;
  uint64_t checksum = 0;
  for (int round = 0; round < rounds; ++round) {
    auto decoder = std::make_unique<velmora::dvbsub::CSubtitleDecoder>();
    sets = 0;
    checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& field : fields) {
      uint8_t timeout = 0;
      const uint8_t result = velmora::dvbsub::DecodePesDataField(
          *decoder, field.data(), static_cast<int32_t>(field.size()), page, page, &timeout);
      if ((result & velmora::dvbsub::EndOfDisplaySet) == 0) continue;
      ++sets;
      velmora::dvbsub::SubtitleCanvas& canvas = decoder->canvas();
      // One word of the canvas per set, so that the composition cannot be
      // left out.
      checksum = checksum * 31 +
                 canvas.pixels()[(sets * 4099) %
                                 (static_cast<uint64_t>(canvas.width()) * canvas.height() * 4)];
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sets > 0) perSet.push_back(seconds * 1000.0 / static_cast<double>(sets));
  }
  if (sets == 0) {
    std::fprintf(stderr, "decode_loop: no display set decoded in %s PID %u\n", argv[1], pid);
    return 1;
  }
  std::sort(perSet.begin(), perSet.end());
  std::printf("display_sets=%llu ms_per_set=%.5f checksum=%llu\n",
              static_cast<unsigned long long>(sets), perSet[perSet.size() / 2],
              static_cast<unsigned long long>(checksum));
  return 0;
}
