// Writes a dense DVB subtitle stream for the extraction benchmarks: one
// program whose only stream is DVB subtitles (PID 0x31, also the PCR PID),
// with a display set every 40 ms, each showing a different two-line text.
// Every display set is what a broadcast encoder sends: a page composition,
// two region compositions, the CLUT, two 4-bit objects (top and bottom
// fields) and the end of the display set. The glyphs are 5 x 7 cells drawn
// three times as large with a two-pixel outline, so the runs are those of
// outlined text on a transparent background.
//
//   dense_stream OUT.ts [DISPLAY_SETS]   (default 15000: ten minutes)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "support/dvbsub_writer.h"
#include "support/ts_writer.h"

namespace {

using velmora::testing::Append;
using velmora::testing::Bytes;

constexpr uint16_t kPmtPid = 0x30;
constexpr uint16_t kSubtitlePid = 0x31;
constexpr uint16_t kPage = 1;
constexpr int64_t kSetTicks = 3600;  // 40 ms at 90 kHz
constexpr int kScale = 3;
constexpr int kOutline = 2;
constexpr int kGlyphWidth = 5 * kScale + 3;  // with spacing
constexpr int kLineHeight = 7 * kScale + 2 * kOutline + 4;
constexpr int kRegionWidth = 640;

// A 5 x 7 cell pattern per character: fixed, about half the cells set, no
// empty columns at the sides, so the lines look like text to a run coder.
uint64_t GlyphBits(char c) {
  if (c == ' ') return 0;
  uint64_t x = static_cast<uint64_t>(static_cast<unsigned char>(c)) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  uint64_t bits = x & ((1ull << 35) - 1);
  for (int row = 0; row < 7; ++row) bits |= (1ull << (row * 5)) | (1ull << (row * 5 + 4));
  return bits;
}

// Codes: 0 transparent, 1 white text, 2 black outline.
std::vector<std::vector<uint8_t>> RenderLine(const std::string& text) {
  std::vector<std::vector<uint8_t>> rows(kLineHeight, std::vector<uint8_t>(kRegionWidth, 0));
  const int left = (kRegionWidth - static_cast<int>(text.size()) * kGlyphWidth) / 2;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint64_t bits = GlyphBits(text[i]);
    for (int cy = 0; cy < 7; ++cy) {
      for (int cx = 0; cx < 5; ++cx) {
        if (((bits >> (cy * 5 + cx)) & 1) == 0) continue;
        const int x0 = left + static_cast<int>(i) * kGlyphWidth + cx * kScale;
        const int y0 = 2 + kOutline + cy * kScale;
        for (int y = y0 - kOutline; y < y0 + kScale + kOutline; ++y) {
          for (int x = x0 - kOutline; x < x0 + kScale + kOutline; ++x) {
            if (x < 0 || x >= kRegionWidth) continue;
            const bool inside = y >= y0 && y < y0 + kScale && x >= x0 && x < x0 + kScale;
            if (inside) {
              rows[y][x] = 1;
            } else if (rows[y][x] == 0) {
              rows[y][x] = 2;
            }
          }
        }
      }
    }
  }
  return rows;
}

Bytes Tables(std::map<uint16_t, uint8_t>& cc) {
  using namespace velmora::testing;
  Bytes out;
  Append(out, SectionPackets(0, MakePat(1, {{1, kPmtPid}}), cc[0]));
  Append(out,
         SectionPackets(
             kPmtPid,
             MakePmt(1, kSubtitlePid,
                     {{0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, kPage, kPage}})}}),
             cc[kPmtPid]));
  return out;
}

Bytes DisplaySet(int number) {
  using namespace velmora::testing;
  static const char* const kWords[] = {"THE", "QUICK", "BROWN", "FOX",  "JUMPS", "OVER",  "LAZY",
                                       "DOG", "AND",   "THEN",  "RUNS", "AWAY",  "WHILE", "THE",
                                       "CAT", "NAPS",  "ON",    "A",    "MAT"};
  constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
  std::string first = std::to_string(number) + " ";
  std::string second;
  for (int w = 0; w < 5; ++w) first += std::string(kWords[(number + w) % kWordCount]) + " ";
  for (int w = 0; w < 5; ++w) second += std::string(kWords[(number * 7 + w) % kWordCount]) + " ";
  first.pop_back();
  second.pop_back();

  std::vector<Bytes> segments;
  segments.push_back(PageCompositionSegment(kPage, 5, static_cast<uint8_t>(number), 0,
                                            {{1, 40, 480}, {2, 40, 480 + kLineHeight}}));
  for (uint8_t id = 1; id <= 2; ++id) {
    RegionComposition region;
    region.regionId = id;
    region.version = static_cast<uint8_t>(number);
    region.fill = true;
    region.width = kRegionWidth;
    region.height = kLineHeight;
    region.levelOfCompatibility = 2;
    region.depth = 2;
    region.clutId = 1;
    region.pixelCode4 = 0;
    region.objects = {{id, 0, 0, 0, 0}};
    segments.push_back(RegionCompositionSegment(kPage, region));
  }
  segments.push_back(ClutDefinitionSegment(kPage, 1, 0,
                                           {{0, false, true, false, true, 0, 128, 128, 255},
                                            {1, false, true, false, true, 235, 128, 128, 0},
                                            {2, false, true, false, true, 16, 128, 128, 0}}));
  segments.push_back(ObjectDataFromPixels(kPage, 1, 4, RenderLine(first)));
  segments.push_back(ObjectDataFromPixels(kPage, 2, 4, RenderLine(second)));
  segments.push_back(EndOfDisplaySetSegment(kPage));
  return PesDataField(segments);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora::testing;
  constexpr const char* kUsage = "usage: dense_stream OUT.ts [DISPLAY_SETS]\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!velmora::bench::AcceptedOutputPath("dense_stream", argv[1])) return 2;
  const int count = argc > 2 ? std::atoi(argv[2]) : 15000;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  std::map<uint16_t, uint8_t> cc;
  auto put = [&](const Bytes& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  };
  for (int n = 0; n < count; ++n) {
    if (n % 12 == 0) put(Tables(cc));
    const int64_t pts = 900000 + n * kSetTicks;
    PacketOptions first;
    first.pcr = pts - 9000;
    first.payloadUnitStart = true;
    put(PesPackets(kSubtitlePid, MakePes(DisplaySet(n), {.streamId = 0xBD, .pts = pts}),
                   cc[kSubtitlePid], first));
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
