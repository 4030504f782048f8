// Writes the bundled sample stream: one program with MPEG-2 video headers,
// MPEG-1 Layer II audio frames, two DVB subtitle streams (English and German)
// whose display sets draw text in pixels, each followed by a clear, a PAT, a
// PMT and an SDT repeated, and PCRs on the video PID.
//
//   velmora_sample_generator samples/subtitles-eng-deu.ts
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap_font.h"
#include "support/bit_writer.h"
#include "support/dvbsub_writer.h"
#include "support/ts_writer.h"

namespace velmora::sample {
namespace {

using testing::Bytes;

constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kVideoPid = 0x101;
constexpr uint16_t kAudioPid = 0x102;
constexpr uint16_t kEnglishPid = 0x103;
constexpr uint16_t kGermanPid = 0x104;
constexpr uint16_t kSdtPid = 0x11;

constexpr int64_t kSecond = 90000;            // 90 kHz ticks
constexpr int64_t kClockBase = 10 * kSecond;  // first PCR
constexpr int64_t kDuration = 16 * kSecond;
constexpr int64_t kDecodeDelay = 3 * kSecond / 10;  // PTS - send time of video and audio
constexpr int64_t kFrameTicks = kSecond / 25;
constexpr int64_t kAudioPesTicks = 4 * 2160;  // four 24 ms Layer II frames at 48 kHz

// Sequence header, sequence extension and GOP header (ISO/IEC 13818-2,
// 6.2.2) for 720 x 576, 4:3, 25 Hz, 4 Mbit/s, Main Profile at Main Level.
Bytes SequenceHeaders() {
  testing::BitWriter w;
  w.Bits(0x000001B3, 32);
  w.Bits(720, 12).Bits(576, 12);  // horizontal_size_value, vertical_size_value
  w.Bits(2, 4).Bits(3, 4);        // aspect_ratio_information 4:3, frame_rate_code 25
  w.Bits(10000, 18).Bit(true);    // bit_rate_value (400 bit/s units), marker_bit
  w.Bits(112, 10).Bit(false);     // vbv_buffer_size_value, constrained_parameters_flag
  w.Bit(false).Bit(false);        // load_intra/non_intra_quantiser_matrix
  w.Bits(0x000001B5, 32);
  w.Bits(1, 4).Bits(0x48, 8);  // sequence extension, profile_and_level_indication
  w.Bit(true).Bits(1, 2);      // progressive_sequence, chroma_format 4:2:0
  w.Bits(0, 2).Bits(0, 2).Bits(0, 12).Bit(true);  // size and bit-rate extensions, marker
  w.Bits(0, 8).Bit(false).Bits(0, 2).Bits(0, 5);  // vbv extension, low_delay, frame rate ext
  w.Bits(0x000001B8, 32);
  w.Bit(false).Bits(0, 5).Bits(0, 6).Bit(true).Bits(0, 6).Bits(0, 6);  // time_code
  w.Bit(true).Bit(false).Align();                                      // closed_gop, broken_link
  return w.bytes();
}

// Picture header and picture coding extension of a progressive intra frame.
Bytes PictureHeaders(int temporalReference) {
  testing::BitWriter w;
  w.Bits(0x00000100, 32);
  w.Bits(temporalReference, 10).Bits(1, 3).Bits(0xFFFF, 16);  // I picture, vbv_delay
  w.Bit(false).Align();                                       // extra_bit_picture
  w.Bits(0x000001B5, 32);
  w.Bits(8, 4).Bits(0xF, 4).Bits(0xF, 4).Bits(0xF, 4).Bits(0xF, 4);  // f_codes
  w.Bits(0, 2).Bits(3, 2);             // intra_dc_precision, picture_structure frame
  w.Bit(false).Bit(true).Bit(false);   // top_field_first, frame_pred_frame_dct, concealment
  w.Bit(false).Bit(false).Bit(false);  // q_scale_type, intra_vlc_format, alternate_scan
  w.Bit(false).Bit(true).Bit(true).Bit(false);  // repeat_first_field, chroma_420_type,
                                                // progressive_frame, composite_display
  w.Align();
  return w.bytes();
}

// One MPEG-1 Layer II frame (ISO/IEC 11172-3, 2.4.1.3): 64 kbit/s, 48 kHz,
// stereo, no CRC. An all-zero body allocates no bits: silence.
Bytes SilentAudioFrame() {
  Bytes frame(144 * 64000 / 48000, 0);
  frame[0] = 0xFF;
  frame[1] = 0xFD;  // MPEG-1, Layer II, no CRC
  frame[2] = 0x44;  // bitrate_index 4 (64 kbit/s), 48 kHz, no padding
  frame[3] = 0x00;  // stereo
  return frame;
}

std::vector<testing::ClutEntry> TextClut() {
  std::vector<testing::ClutEntry> entries(4);
  const uint8_t luma[4] = {0, 235, 16, 128};  // transparent, white, black, grey
  for (uint8_t i = 0; i < 4; ++i) {
    entries[i].entryId = i;
    entries[i].flag2 = true;
    entries[i].y = luma[i];
  }
  return entries;
}

// A display set with one region holding the text, centred at row y.
Bytes TextDisplaySet(uint16_t pageId, uint8_t version, const std::string& text, int y) {
  const std::vector<std::vector<uint8_t>> pixels = RenderText(text, /*scale=*/4, /*margin=*/4);
  const int height = static_cast<int>(pixels.size());
  const int width = static_cast<int>(pixels.front().size());
  const uint16_t x = static_cast<uint16_t>((720 - width) / 2);

  testing::RegionComposition region;
  region.regionId = 0;
  region.version = version;
  region.width = static_cast<uint16_t>(width);
  region.height = static_cast<uint16_t>(height);
  region.levelOfCompatibility = 1;
  region.depth = 1;  // 2-bit pixels
  region.clutId = 0;
  region.objects.push_back({/*objectId=*/1, /*objectType=*/0, /*providerFlag=*/0, 0, 0, 0, 0});
  return testing::PesDataField({
      testing::PageCompositionSegment(pageId, /*timeOut=*/10, version, /*state=*/2,
                                      {{0, x, static_cast<uint16_t>(y)}}),
      testing::RegionCompositionSegment(pageId, region),
      testing::ClutDefinitionSegment(pageId, 0, version, TextClut()),
      testing::ObjectDataFromPixels(pageId, 1, /*bits=*/2, pixels),
      testing::EndOfDisplaySetSegment(pageId),
  });
}

// A page with no regions: the screen is cleared.
Bytes ClearDisplaySet(uint16_t pageId, uint8_t version) {
  return testing::PesDataField({
      testing::PageCompositionSegment(pageId, /*timeOut=*/10, version, /*state=*/0, {}),
      testing::EndOfDisplaySetSegment(pageId),
  });
}

struct Scheduled {
  int64_t sendTime;  // ticks from the first PCR
  int order;         // ties: tables first, then video (PCR), audio, subtitles
  Bytes packets;
};

struct SubtitleTrack {
  uint16_t pid;
  uint16_t pageId;
  const char* word;
  int row;
  int64_t offset;  // of its first subtitle
};

std::vector<Scheduled> Build() {
  std::vector<Scheduled> items;
  uint8_t patCc = 0, pmtCc = 0, sdtCc = 0, videoCc = 0, audioCc = 0;

  const Bytes pat = testing::MakePat(1, {{1, kPmtPid}});
  const Bytes pmt =
      testing::MakePmt(1, kVideoPid,
                       {{0x02, kVideoPid, {}},
                        {0x03, kAudioPid, testing::LanguageDescriptor("eng")},
                        {0x06, kEnglishPid, testing::SubtitlingDescriptor({{"eng", 0x10, 1, 1}})},
                        {0x06, kGermanPid, testing::SubtitlingDescriptor({{"deu", 0x10, 2, 2}})}});
  const Bytes sdt = testing::MakeSdt(1, 1, {{1, "Velmora", "Subtitle sample", 0x01}});
  for (int64_t t = 0; t < kDuration; t += kSecond / 2) {
    Bytes tables = testing::SectionPackets(0, pat, patCc);
    testing::Append(tables, testing::SectionPackets(kPmtPid, pmt, pmtCc));
    if (t % (2 * kSecond) == 0)
      testing::Append(tables, testing::SectionPackets(kSdtPid, sdt, sdtCc));
    items.push_back({t, 0, std::move(tables)});
  }

  int frame = 0;
  for (int64_t t = 0; t < kDuration; t += kFrameTicks, ++frame) {
    Bytes es;
    if (frame % 12 == 0) es = SequenceHeaders();
    testing::Append(es, PictureHeaders(frame % 12));
    const Bytes pes =
        testing::MakePes(es, {.streamId = 0xE0, .pts = kClockBase + t + kDecodeDelay});
    testing::PacketOptions first;
    first.pcr = kClockBase + t;
    items.push_back({t, 1, testing::PesPackets(kVideoPid, pes, videoCc, first)});
  }

  const Bytes audioFrame = SilentAudioFrame();
  for (int64_t t = 0; t < kDuration; t += kAudioPesTicks) {
    Bytes es;
    for (int i = 0; i < 4; ++i) testing::Append(es, audioFrame);
    const Bytes pes =
        testing::MakePes(es, {.streamId = 0xC0, .pts = kClockBase + t + kDecodeDelay});
    items.push_back({t, 2, testing::PesPackets(kAudioPid, pes, audioCc)});
  }

  // Four subtitles per stream, 2 s each, 3 s apart; German half a second later.
  const SubtitleTrack tracks[] = {{kEnglishPid, 1, "HELLO", 500, kSecond},
                                  {kGermanPid, 2, "HALLO", 40, kSecond + kSecond / 2}};
  for (const SubtitleTrack& track : tracks) {
    uint8_t cc = 0;
    uint8_t version = 0;
    for (int i = 0; i < 4; ++i) {
      const int64_t show = track.offset + i * 3 * kSecond;
      const int64_t clear = show + 2 * kSecond;
      const std::string text = std::string(track.word) + " " + std::to_string(i + 1);
      const Bytes shown =
          testing::MakePes(TextDisplaySet(track.pageId, version++ & 0xF, text, track.row),
                           {.streamId = 0xBD, .pts = kClockBase + show});
      items.push_back({show - kSecond / 2, 3, testing::PesPackets(track.pid, shown, cc)});
      const Bytes cleared = testing::MakePes(ClearDisplaySet(track.pageId, version++ & 0xF),
                                             {.streamId = 0xBD, .pts = kClockBase + clear});
      items.push_back({clear - kSecond / 2, 3, testing::PesPackets(track.pid, cleared, cc)});
    }
  }

  std::stable_sort(items.begin(), items.end(), [](const Scheduled& a, const Scheduled& b) {
    return a.sendTime != b.sendTime ? a.sendTime < b.sendTime : a.order < b.order;
  });
  return items;
}

}  // namespace
}  // namespace velmora::sample

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: velmora_sample_generator OUT.ts\n"
      "Writes the bundled sample stream (see samples/README.md) to OUT.ts.\n";
  const std::string argument = argc == 2 ? argv[1] : "";
  if (argument == "-h" || argument == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A name starting with '-' is an option mistyped, not a file to create.
  if (argc != 2 || argument.empty() || argument[0] == '-') {
    std::fputs(kUsage, stderr);
    return 1;
  }
  velmora::testing::Bytes stream;
  for (const velmora::sample::Scheduled& item : velmora::sample::Build()) {
    velmora::testing::Append(stream, item.packets);
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "velmora_sample_generator: cannot create %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(stream.data(), 1, stream.size(), out) == stream.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "velmora_sample_generator: write error on %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes, %zu packets\n", argv[1], stream.size(), stream.size() / 188);
  return 0;
}
