// CTsParser::Probe throughput.
//   BM_ProbeRouting: a multiplex of many PIDs none of which is analysed; the
//     cost of cutting packets and routing them.
//   BM_ProbeAnalysis: a fresh parser over a generated multiplex (four programs
//     of MPEG-2 video, MPEG audio, AC-3, DVB subtitles and teletext) in
//     188000-byte chunks until the probe is done: PSI, PES accumulation and
//     the analysers.
// `probe_bench --write-stream=PATH` writes the BM_ProbeAnalysis multiplex to
// PATH (for comparing with other tools) and exits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "support/ts_writer.h"
#include "ts/ts_parser.h"

namespace {

using velmora::testing::Append;
using velmora::testing::Bytes;
namespace tw = velmora::testing;

constexpr int32_t kChunk = 188000;

// Elementary bytes without start codes.
Bytes Filler(size_t size, uint8_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(0x80 | ((i * 37 + seed) & 0x7F));
  return b;
}

// An MPEG-2 video frame; a GOP's first frame starts with a sequence header and
// sequence extension (720x576, 4:3, 25 Hz, MP@ML, interlaced).
Bytes VideoFrame(bool sequenceHeader, size_t size) {
  Bytes es;
  if (sequenceHeader) {
    Append(es, Bytes{0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x13, 0x88, 0x10, 0x00});
    Append(es, Bytes{0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
    Append(es, Bytes{0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00});
  }
  Append(es, Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8});        // picture header
  Append(es, Bytes{0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x80, 0x80});  // coding extension
  Append(es, Bytes{0x00, 0x00, 0x01, 0x01});                                // first slice
  Append(es, Filler(size, 3));
  return es;
}

Bytes MpegAudioFrame() {
  Bytes es{0xFF, 0xFD, 0x84, 0x00};  // layer II, 128 kbit/s, 48 kHz
  Append(es, Filler(380, 5));
  return es;
}

Bytes Ac3Frame() {
  Bytes es{0x0B, 0x77, 0x00, 0x00, 0x1C, 0x40, 0xE0};  // 48 kHz, 384 kbit/s
  Append(es, Filler(1529, 7));
  return es;
}

struct Program {
  uint16_t number;
  uint16_t pmtPid;
  uint16_t video, audio, ac3, subtitles, teletext;
  uint8_t cc[8] = {};
};

// About `megabytes` of multiplex. Video joins mid-GOP: the first sequence
// header of program k comes after 3 + 2k frames.
Bytes AnalysisMultiplex(int megabytes) {
  std::vector<Program> programs;
  for (uint16_t k = 0; k < 4; ++k) {
    const uint16_t base = static_cast<uint16_t>(0x100 * (k + 1));
    programs.push_back({static_cast<uint16_t>(k + 1), base, static_cast<uint16_t>(base + 1),
                        static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3),
                        static_cast<uint16_t>(base + 4), static_cast<uint16_t>(base + 5)});
  }
  std::vector<tw::PatProgram> pat;
  for (const Program& p : programs) pat.push_back({p.number, p.pmtPid});
  uint8_t patCc = 0;
  Bytes out;
  int64_t pts = 0;
  for (int frame = 0; out.size() < static_cast<size_t>(megabytes) << 20; ++frame) {
    if (frame % 5 == 0) {
      Append(out, tw::SectionPackets(0, tw::MakePat(1, pat), patCc));
      for (Program& p : programs) {
        const std::vector<tw::PmtStream> streams = {
            {0x02, p.video, {}},
            {0x03, p.audio, tw::LanguageDescriptor("eng")},
            {0x81, p.ac3, tw::LanguageDescriptor("eng")},
            {0x06, p.subtitles, tw::SubtitlingDescriptor({{"eng", 0x10, 1, 1}})},
            {0x06, p.teletext, tw::TeletextDescriptor({{"eng", 1, 1, 0}})}};
        Append(out, tw::SectionPackets(p.pmtPid, tw::MakePmt(p.number, p.video, streams), p.cc[0]));
      }
    }
    pts += 3600;
    for (size_t k = 0; k < programs.size(); ++k) {
      Program& p = programs[k];
      const int first = 3 + 2 * static_cast<int>(k);
      const bool gopStart = frame >= first && (frame - first) % 12 == 0;
      tw::PacketOptions pcr;
      pcr.pcr = pts;
      Append(out,
             tw::PesPackets(
                 p.video, tw::MakePes(VideoFrame(gopStart, 24000), {.pts = pts + 7200, .dts = pts}),
                 p.cc[1], pcr));
      Append(out,
             tw::PesPackets(p.audio, tw::MakePes(MpegAudioFrame(), {.streamId = 0xC0, .pts = pts}),
                            p.cc[2]));
      Append(out, tw::PesPackets(p.ac3, tw::MakePes(Ac3Frame(), {.streamId = 0xBD, .pts = pts}),
                                 p.cc[3]));
      if (frame % 25 == 0) {
        Append(out, tw::PesPackets(p.subtitles,
                                   tw::MakePes(Filler(300, 9), {.streamId = 0xBD, .pts = pts}),
                                   p.cc[4]));
        Append(out, tw::PesPackets(p.teletext,
                                   tw::MakePes(Filler(360, 11), {.streamId = 0xBD, .pts = pts}),
                                   p.cc[5]));
      }
    }
  }
  return out;
}

// One program of DVB subtitles, then packets on 2000 PIDs nobody waits for.
Bytes RoutingMultiplex(size_t packets) {
  uint8_t cc = 0;
  Bytes out = tw::SectionPackets(0, tw::MakePat(1, {{1, 0x20}}), cc);
  Append(out, tw::SectionPackets(0x20, tw::MakePmt(1, 0x1FFF, {{0x06, 0x21, {}}}), cc));
  const Bytes payload = Filler(184, 1);
  for (size_t i = 0; out.size() < packets * 188; ++i) {
    Append(out, tw::MakePacket(static_cast<uint16_t>(0x30 + i % 2000), static_cast<uint8_t>(i),
                               payload, {.payloadUnitStart = (i % 7) == 0}));
  }
  return out;
}

void BM_ProbeRouting(benchmark::State& state) {
  const Bytes stream = RoutingMultiplex(10000);
  velmora::ts::CTsParser parser;
  parser.Probe(stream.data(), kChunk);  // framing and catalogue
  for (auto _ : state) {
    for (size_t at = 0; at + kChunk <= stream.size(); at += kChunk) {
      benchmark::DoNotOptimize(parser.Probe(stream.data() + at, kChunk));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size() / kChunk * kChunk));
}
BENCHMARK(BM_ProbeRouting);

void BM_ProbeAnalysis(benchmark::State& state) {
  const Bytes stream = AnalysisMultiplex(24);
  int64_t bytes = 0;
  int64_t done = 0;
  for (auto _ : state) {
    velmora::ts::CTsParser parser;
    size_t at = 0;
    for (; at + kChunk <= stream.size() && !parser.analysisDone(); at += kChunk) {
      parser.Probe(stream.data() + at, kChunk);
    }
    bytes += static_cast<int64_t>(at);
    done += parser.analysisDone() ? 1 : 0;
  }
  state.SetBytesProcessed(bytes);
  state.counters["bytes_to_done"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  state.counters["done"] =
      benchmark::Counter(static_cast<double>(done) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ProbeAnalysis)->Unit(benchmark::kMillisecond);

// The whole multiplex, every chunk, as a file analysis that never stops early.
void BM_ProbeAnalysisWholeStream(benchmark::State& state) {
  const Bytes stream = AnalysisMultiplex(24);
  for (auto _ : state) {
    velmora::ts::CTsParser parser;
    for (size_t at = 0; at + kChunk <= stream.size(); at += kChunk) {
      parser.Probe(stream.data() + at, kChunk);
    }
    benchmark::DoNotOptimize(parser.analysisDone());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size() / kChunk * kChunk));
}
BENCHMARK(BM_ProbeAnalysisWholeStream)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark prints its own flags after these.
  if (velmora::bench::AskedForHelp(
          argc, argv,
          "usage: probe_bench [--write-stream=OUT.ts] [benchmark flags]\n"
          "  --write-stream=OUT.ts  write the analysed multiplex and end\n")) {
    char help[] = "--help";
    char* flags[] = {argv[0], help, nullptr};
    int count = 2;
    benchmark::Initialize(&count, flags);  // prints its flags and ends
    return 0;
  }
  const std::string flag = "--write-stream=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) {
      if (!velmora::bench::AcceptedOutputPath("probe_bench", argv[i] + flag.size())) return 2;
      const Bytes stream = AnalysisMultiplex(24);
      std::ofstream file(argv[i] + flag.size(), std::ios::binary);
      file.write(reinterpret_cast<const char*>(stream.data()),
                 static_cast<std::streamsize>(stream.size()));
      return file ? 0 : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
