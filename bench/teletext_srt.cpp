// Teletext subtitles of one page of a transport stream to SRT, in one
// process: the whole-process peer of FFmpeg's teletext decoder in
// bench/teletext_bench.sh. Reads the PES of one PID with the library's PES
// header reader, places a PES without a PTS 40 ms after the one before (as
// FFmpeg does), and writes the cues of the page.
//
//   teletext_srt INPUT.ts PID PAGE OUTPUT.srt     (PID and PAGE in hex: 163 801)
// Prints the number of cues; fails when the input cannot be read.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "teletext/teletext_decoder.h"
#include "ts/pes_header.h"
#include "utf8_text.h"

namespace {

using velmora::teletext::CTeletextDecoder;
using velmora::teletext::TeletextCue;

std::string SrtTime(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

class CSrtWriter {
 public:
  CSrtWriter(std::FILE* out, int magazine, int page)
      : out_(out), magazine_(magazine), page_(page) {}

  void Write(const TeletextCue& cue) {
    if (cue.magazine != magazine_ || cue.page != page_) return;
    std::string text;
    int row = -1;
    for (int i = 0; i < cue.text.spanCount; ++i) {
      const auto& span = cue.text.spans[i];
      if (row >= 0) text += span.row != row ? "\n" : " ";
      row = span.row;
      velmora::cli::AppendUtf16AsUtf8(text, cue.text.text + span.offset, span.length);
    }
    ++count_;
    std::fprintf(out_, "%d\n%s --> %s\n%s\n\n", count_, SrtTime(cue.startMs).c_str(),
                 SrtTime(cue.endMs).c_str(), text.c_str());
  }
  int Count() const { return count_; }

 private:
  std::FILE* out_;
  int magazine_;
  int page_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: teletext_srt INPUT.ts PID PAGE OUTPUT.srt (PID and PAGE in hex)\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  if (argc != 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!velmora::bench::AcceptedOutputPath("teletext_srt", argv[4])) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::FILE* out = std::fopen(argv[4], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "teletext_srt: cannot open %s or %s\n", argv[1], argv[4]);
    return 1;
  }
  const auto pid = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 16));
  const auto page = static_cast<int>(std::strtoul(argv[3], nullptr, 16));
  auto decoder = std::make_unique<CTeletextDecoder>();
  CSrtWriter writer(out, (page >> 8) == 0 ? 8 : page >> 8, page & 0xFF);
  TeletextCue cue;
  std::vector<uint8_t> field;
  bool open = false, hasPts = false;
  int64_t pts = 0, firstPts = -1, lastMs = -40, timeMs = 0;
  const auto feed = [&] {
    if (!open) return;
    if (hasPts && firstPts < 0) firstPts = pts;
    timeMs = hasPts ? (pts - firstPts) / 90 : lastMs + 40;
    lastMs = timeMs;
    decoder->Feed(field.data(), static_cast<int32_t>(field.size()), timeMs, pts, hasPts);
    while (decoder->NextCue(cue)) writer.Write(cue);
  };
  std::vector<char> buffer(188 * 4096);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<size_t>(in.gcount());
    for (size_t at = 0; at + 188 <= got; at += 188) {
      const auto* packet = reinterpret_cast<const uint8_t*>(buffer.data() + at);
      if (packet[0] != 0x47 || (((packet[1] & 0x1F) << 8) | packet[2]) != pid) continue;
      velmora::ts::PesHeaderInfo info{};
      if (velmora::ts::ReadPesHeader(packet, info) != velmora::kOk) continue;
      if (info.pesStart) {
        feed();
        open = true;
        field.clear();
        hasPts = info.hasPts;
        pts = info.pts;
      }
      if (open && info.esOffset < 188)
        field.insert(field.end(), packet + info.esOffset, packet + 188);
    }
  }
  feed();
  decoder->Flush(timeMs);
  while (decoder->NextCue(cue)) writer.Write(cue);
  std::fclose(out);
  std::printf("%d\n", writer.Count());
  return 0;
}
