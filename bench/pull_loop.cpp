// The library's pull loop as a whole process, for timing beside other
// programs: opens a file, selects the first DVB subtitle stream of the
// catalogue (or the PID given) and calls GetNextSubtitle until the file ends.
// Prints the count of display sets and fails when it is zero, so that a run
// that decoded nothing cannot pass for a fast one.
//
// With --checksum it also prints a checksum of every canvas at the end of
// each display set, to show that two builds decode the same pixels.
//
//   pull_loop FILE [PID] [--checksum]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_line.h"
#include "velmora/velmora.h"

namespace {

constexpr uint32_t kNoPid = 0xFFFFFFFF;

// The PID of the first stream with a subtitling entry; kNoPid if none.
uint32_t FirstSubtitlePid(IVelmora& velmora) {
  uint32_t programs = 0;
  if (velmora.GetProgramCount(&programs) != S_OK) return kNoPid;
  for (uint32_t p = 0; p < programs; ++p) {
    uint32_t streams = 0;
    if (velmora.GetStreamCount(p, &streams) != S_OK) continue;
    for (uint32_t s = 0; s < streams; ++s) {
      VelmoraStreamInfo info{};
      if (velmora.GetStreamInfo(p, s, &info) == S_OK && info.subtitlingCount > 0) return info.pid;
    }
  }
  return kNoPid;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: pull_loop FILE [PID] [--checksum]\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string path = argv[1];
  const std::u16string wide(path.begin(), path.end());
  IClassFactory* factory = nullptr;
  IVelmora* velmora = nullptr;
  if (DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
          S_OK ||
      factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&velmora)) != S_OK) {
    std::fprintf(stderr, "cannot create the object\n");
    return 1;
  }
  factory->Release();
  HRESULT analysed = velmora->OpenFile(reinterpret_cast<const VelmoraWChar*>(wide.c_str()));
  if (analysed == S_OK) analysed = velmora->Analyze();
  // A capture may end before every table was seen; its subtitle streams count.
  if (analysed != S_OK && analysed != E_VELMORA_INCOMPLETE) {
    std::fprintf(stderr, "%s: cannot open or analyse\n", path.c_str());
    velmora->Release();
    return 1;
  }
  bool checksum = false;
  uint32_t wanted = kNoPid;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--checksum") {
      checksum = true;
    } else {
      wanted = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 0));
    }
  }
  if (wanted == kNoPid) wanted = FirstSubtitlePid(*velmora);
  if (wanted == kNoPid || velmora->SelectSubtitleStream(wanted, 0, 0, 0, 0, 1) != S_OK) {
    std::fprintf(stderr, "%s: no DVB subtitle stream to select\n", path.c_str());
    velmora->Release();
    return 1;
  }
  int64_t displaySets = 0, pesPackets = 0;
  uint64_t sum = 0xCBF29CE484222325ull;  // FNV-1a over canvases, 8 bytes at a time
  for (;;) {
    uint32_t pid = kNoPid;
    int64_t time, pts, clock;
    uint8_t timeout;
    uint8_t* canvas;
    int32_t width, height, progress;
    const HRESULT result = velmora->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout,
                                                    &canvas, &width, &height, &progress);
    if (result == E_FAIL && pid == kNoPid) break;
    if (result < 0) continue;
    ++pesPackets;
    if ((result & VELMORA_END_OF_DISPLAY_SET) == 0) continue;
    ++displaySets;
    if (checksum && canvas != nullptr) {
      const size_t bytes = static_cast<size_t>(width) * height * 4;
      for (size_t i = 0; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, canvas + i, 8);
        sum = (sum ^ word) * 0x100000001B3ull;
      }
      sum = (sum ^ static_cast<uint64_t>(width) << 32 ^ static_cast<uint64_t>(height)) *
            0x100000001B3ull;
    }
  }
  velmora->Release();
  std::printf("pid=%u pes=%lld display_sets=%lld", wanted, static_cast<long long>(pesPackets),
              static_cast<long long>(displaySets));
  if (checksum) std::printf(" canvases=%016llx", static_cast<unsigned long long>(sum));
  std::printf("\n");
  if (displaySets == 0) {
    std::fprintf(stderr, "%s: PID %u gave no display set\n", path.c_str(), wanted);
    return 1;
  }
  return 0;
}
