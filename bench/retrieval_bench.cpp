// Throughput of GetNextSubtitle over a large file: video, audio and one
// sparse DVB subtitle stream, with that stream selected. Reported as bytes of
// file per second.
//
//   retrieval_bench --generate=PATH [--megabytes=N]   writes the test file
//   retrieval_bench [--file=PATH] [benchmark flags]    measures (generates a
//                                                      256 MB file when no
//                                                      file is given)
//
// bench/compare_retrieval.sh runs it beside `cat` and ffmpeg.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "support/dvbsub_writer.h"
#include "support/ts_writer.h"
#include "velmora/velmora.h"

namespace {

using velmora::testing::Append;
using velmora::testing::Bytes;

// Only the generator uses these PIDs; PullEverySubtitle looks its stream up in the catalogue, so a
// file given with --file may use others.
constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kVideoPid = 0x101;
constexpr uint16_t kAudioPid = 0x102;
constexpr uint16_t kSubtitlePid = 0x103;
constexpr int64_t kFrameTicks = 3600;  // 25 frames per second at 90 kHz

// cc holds one continuity counter for each PID. The helpers get the entries of the caller's map,
// so the counts run on from one call to the next; an entry starts at 0 on first use.
Bytes Tables(std::map<uint16_t, uint8_t>& cc) {
  using namespace velmora::testing;
  Bytes out;
  Append(out, SectionPackets(0, MakePat(1, {{1, kPmtPid}}), cc[0]));
  // Stream types the probe does not analyse, so the analysis ends with the PMT.
  Append(out, SectionPackets(
                  kPmtPid,
                  MakePmt(1, kVideoPid,
                          {{0x80, kVideoPid, {}},
                           {0x88, kAudioPid, {}},
                           {0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, 1, 1}})}}),
                  cc[kPmtPid]));
  return out;
}

Bytes DisplaySet(int number) {
  using namespace velmora::testing;
  // A 160 x 24 block of text-like stripes in 2-bit codes.
  std::vector<std::vector<uint8_t>> rows(24, std::vector<uint8_t>(160, 0));
  for (int y = 4; y < 20; ++y) {
    // Gives stripes 8 pixels wide, one in every 24, in bands 4 rows high. With number 0 and y = 4,
    // x = 16 gives 2 + 1 + 0 = 3, so pixels 16 to 23 are set. Each band below, and each next
    // number, moves the stripes 8 pixels to the left, so the picture repeats after three sets.
    for (int x = 0; x < 160; ++x) rows[y][x] = ((x / 8 + y / 4 + number) % 3 == 0) ? 1 : 0;
  }
  RegionComposition region;
  region.width = 160;
  region.height = 24;
  region.depth = 1;
  region.objects = {{1, 0, 0, 0, 0}};
  return PesDataField(
      {PageCompositionSegment(1, 5, static_cast<uint8_t>(number), 2, {{0, 280, 500}}),
       RegionCompositionSegment(1, region), ObjectDataFromPixels(1, 1, 2, rows),
       EndOfDisplaySetSegment(1)});
}

// The size is tested only before a frame, so the file ends after a whole frame and may run past
// the target by part of one. The callers replace a size of zero or less before they get here.
bool Generate(const std::string& path, int64_t megabytes) {
  using namespace velmora::testing;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::map<uint16_t, uint8_t> cc;
  const int64_t target = megabytes * 1024 * 1024;
  int64_t written = 0;
  auto put = [&](const Bytes& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Counted whether or not the write succeeded, so the loop still reaches its target and ends
    // when the disk is full.
    written += static_cast<int64_t>(bytes.size());
  };
  const Bytes videoPayload(20000, 0x5A);
  const Bytes audioPayload(160, 0x33);
  for (int64_t frame = 0; written < target; ++frame) {
    // Once per second of stream time, starting with frame 0, so the tables open the file.
    if (frame % 25 == 0) put(Tables(cc));
    const int64_t pts = 900000 + frame * kFrameTicks;
    PacketOptions first;
    // The clock runs 9000 ticks, 100 ms, behind the PTS; the base of 900000 keeps it positive from
    // the first frame (891000).
    first.pcr = pts - 9000;
    first.payloadUnitStart = true;
    put(PesPackets(kVideoPid, MakePes(videoPayload, {.streamId = 0xE0, .pts = pts}), cc[kVideoPid],
                   first));
    put(PesPackets(kAudioPid, MakePes(audioPayload, {.streamId = 0xC0, .pts = pts}),
                   cc[kAudioPid]));
    // Frames 10, 60, 110 and so on: one set every two seconds, numbered 0, 1, 2. The first follows
    // the tables of frame 0.
    if (frame % 50 == 10) {
      put(PesPackets(
          kSubtitlePid,
          MakePes(DisplaySet(static_cast<int>(frame / 50)), {.streamId = 0xBD, .pts = pts}),
          cc[kSubtitlePid]));
    }
  }
  return static_cast<bool>(out);
}

// Widens each char to one code unit without decoding, so the path has to be ASCII.
std::u16string Utf16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Each iteration creates a new object and takes it from opening to the end of the file, so the
// time includes analysis and selection as well as retrieval. displaySets adds up over all
// iterations.
void PullEverySubtitle(benchmark::State& state, const std::string& path) {
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  const std::u16string wide = Utf16(path);
  int64_t displaySets = 0;
  for (auto _ : state) {
    IClassFactory* factory = nullptr;
    IVelmora* velmora = nullptr;
    if (DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
            S_OK ||
        factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&velmora)) !=
            S_OK) {
      state.SkipWithError("cannot create the object");
      return;
    }
    factory->Release();
    // Only S_OK will do here: a capture for which Analyze answers E_VELMORA_INCOMPLETE, which
    // pull_loop accepts, is skipped with an error.
    if (velmora->OpenFile(reinterpret_cast<const VelmoraWChar*>(wide.c_str())) != S_OK ||
        velmora->Analyze() != S_OK) {
      state.SkipWithError("cannot analyse the file");
      velmora->Release();
      return;
    }
    // The stream to pull comes from the catalogue: the first with a
    // subtitling entry, whatever its PID.
    uint32_t wanted = 0xFFFFFFFF;
    uint32_t programs = 0;
    velmora->GetProgramCount(&programs);
    // 0xFFFFFFFF means not found yet; a PID has 13 bits, so no stream can have that value. Both
    // loops test it, so the first match ends both.
    for (uint32_t p = 0; p < programs && wanted == 0xFFFFFFFF; ++p) {
      uint32_t streams = 0;
      velmora->GetStreamCount(p, &streams);
      for (uint32_t s = 0; s < streams && wanted == 0xFFFFFFFF; ++s) {
        VelmoraStreamInfo info{};
        if (velmora->GetStreamInfo(p, s, &info) == S_OK && info.subtitlingCount > 0) {
          wanted = info.pid;
        }
      }
    }
    if (wanted == 0xFFFFFFFF || velmora->SelectSubtitleStream(wanted, 0, 0, 0, 0, 1) != S_OK) {
      state.SkipWithError("the file has no DVB subtitle stream to select");
      velmora->Release();
      return;
    }
    uint32_t pid;
    int64_t time, pts, clock;
    uint8_t timeout;
    uint8_t* canvas;
    int32_t width, height, progress;
    HRESULT result;
    for (;;) {
      // Reset before every call, because the end of the file is told by E_FAIL with pid left
      // untouched. A PID kept from an earlier result would hide the end and the loop would not
      // stop.
      pid = 0xFFFFFFFF;
      result = velmora->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout, &canvas, &width,
                                        &height, &progress);
      if (result == E_FAIL && pid == 0xFFFFFFFF) break;  // the end of the file
      // The sign is tested first: failure codes are negative and could have the same bit set.
      if (result >= 0 && (result & VELMORA_END_OF_DISPLAY_SET)) ++displaySets;
    }
    velmora->Release();
  }
  // A throughput without work done would flatter.
  if (displaySets == 0) {
    state.SkipWithError("no display set was decoded");
    return;
  }
  state.SetBytesProcessed(size * static_cast<int64_t>(state.iterations()));
  // Shown as the average per iteration: 600 sets over 3 iterations print as 200, the count in one
  // pass of the file.
  state.counters["display_sets"] =
      benchmark::Counter(static_cast<double>(displaySets), benchmark::Counter::kAvgIterations);
}

// The floor to compare with: read the file through a buffer and check the
// sync byte of every packet, nothing else.
void CheckSyncBytes(benchmark::State& state, const std::string& path) {
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  // A whole number of packets, so each full read leaves the next one starting on a packet
  // boundary.
  std::vector<uint8_t> buffer(188 * 700);
  int64_t bad = 0;
  for (auto _ : state) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
      state.SkipWithError("cannot open the file");
      return;
    }
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
      // Stops before a partial packet at the end: with n = 400 it tests offsets 0 and 188 and
      // leaves the last 24 bytes.
      for (size_t i = 0; i + 188 <= n; i += 188) bad += buffer[i] != 0x47;
    }
    std::fclose(in);
  }
  // Keeps the count in use, so that the compiler cannot drop the comparisons being timed.
  benchmark::DoNotOptimize(bad);
  state.SetBytesProcessed(size * static_cast<int64_t>(state.iterations()));
}

// Takes the first "name=value" argument out of argv and returns the value, so that
// benchmark::Initialize later sees only the flags left over. The '=' must follow the name
// directly, so "--file" does not match "--filename=x". An absent flag and an empty value both give
// an empty string.
std::string FlagValue(int& argc, char** argv, const char* name) {
  const size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
      std::string value = argv[i] + length + 1;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      return value;
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark prints its own flags after these.
  if (velmora::bench::AskedForHelp(
          argc, argv,
          "usage: retrieval_bench [--generate=OUT.ts] [--file=IN.ts] [--megabytes=N] "
          "[benchmark flags]\n"
          "  --generate=OUT.ts  write the generated stream (--megabytes, default 1024) and end\n"
          "  --file=IN.ts       time this file instead of a generated one (256 MB)\n")) {
    // Initialize takes non-const char pointers, hence an array and not a string literal.
    char help[] = "--help";
    char* flags[] = {argv[0], help, nullptr};
    int count = 2;
    benchmark::Initialize(&count, flags);  // prints its flags and ends
    return 0;
  }
  const std::string generate = FlagValue(argc, argv, "--generate");
  std::string file = FlagValue(argc, argv, "--file");
  const std::string megabytes = FlagValue(argc, argv, "--megabytes");
  // 0 stands for no size given; zero or less becomes 1024 with --generate and 256 for the
  // temporary file.
  const int64_t size = megabytes.empty() ? 0 : std::stoll(megabytes);
  if (!generate.empty()) {
    // Checked before Generate, which truncates the file at that path.
    if (!velmora::bench::AcceptedOutputPath("retrieval_bench", generate.c_str())) return 2;
    const bool ok = Generate(generate, size > 0 ? size : 1024);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", generate.c_str());
    return ok ? 0 : 1;
  }
  // Set only when this run wrote the file, so that the removal at the end never touches one given
  // with --file.
  bool generated = false;
  if (file.empty()) {
    file = (std::filesystem::temp_directory_path() / "velmora-retrieval-bench.ts").string();
    if (!Generate(file, size > 0 ? size : 256)) return 1;
    generated = true;
  }
  // Registered here and run by RunSpecifiedBenchmarks below. Real time is used so that waiting for
  // the disk counts in the throughput, which CPU time would leave out.
  benchmark::RegisterBenchmark("GetNextSubtitle/OneSparseStream", PullEverySubtitle, file)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BareSyncByteLoop", CheckSyncBytes, file)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (generated) std::filesystem::remove(file);
  return 0;
}
