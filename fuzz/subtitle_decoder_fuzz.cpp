// Feeds arbitrary bytes to a subtitle decoder: the first bytes choose the
// options and a display definition of any size, the rest is walked as a
// sequence of segments the way the component walks a PES data field.
// Memory stays bounded by the decoder's canvas limit.
//
// Input: byte 0 options (bits 0-2 greyscale, contrast, drawn area; bit 3 a
// display definition from bytes 3-7; bit 4 a second walk after Reset), byte
// 1 the contrast level, byte 2 the page (low 2 bits; the next page is the
// ancillary one), then the segments from byte 8 on.
// libFuzzer -max_len: 16384
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvbsub/subtitle_decoder.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > kMaxInput) return 0;
  velmora::dvbsub::CSubtitleDecoder decoder;
  if (!decoder.Valid()) return 0;
  decoder.SetGreyscale(data[0] & 1);
  decoder.SetContrastEnabled(data[0] & 2);
  decoder.SetTrackDrawnArea(data[0] & 4);
  decoder.SetContrastLevel(data[1]);
  const uint16_t pageId = static_cast<uint16_t>(data[2] & 0x3);
  uint8_t timeOut = 0;
  int32_t total = 0;

  if (data[0] & 8) {
    // Display definition with window bounds taken from the input. Sizes are
    // masked to 11 bits unless bit 7 of data[7] asks for the full 16-bit
    // range, so that most runs stay fast.
    const uint16_t mask = (data[7] & 0x80) ? 0xFFFF : 0x07FF;
    const uint16_t width = static_cast<uint16_t>(((data[3] << 8) | data[4]) & mask);
    const uint16_t height = static_cast<uint16_t>(((data[5] << 8) | data[6]) & mask);
    const uint8_t dds[] = {0x0F,
                           0x14,
                           0,
                           static_cast<uint8_t>(pageId),
                           0,
                           13,
                           static_cast<uint8_t>(data[7] & 0x08),
                           static_cast<uint8_t>(width >> 8),
                           static_cast<uint8_t>(width),
                           static_cast<uint8_t>(height >> 8),
                           static_cast<uint8_t>(height),
                           data[3],
                           data[4],
                           data[5],
                           data[6],
                           data[4],
                           data[3],
                           data[6],
                           data[5]};
    std::vector<uint8_t> exact(dds, dds + sizeof(dds));
    decoder.ProcessSegment(exact.data(), static_cast<int32_t>(exact.size()), &total, pageId, pageId,
                           &timeOut);
  }

  // The rest, in an exact-size buffer so any over-read shows.
  std::vector<uint8_t> segments(data + 8, data + size);
  int32_t offset = 0;
  const int32_t length = static_cast<int32_t>(segments.size());
  // Reset clears the whole canvas, a cost that would dominate every run: the
  // second walk only when the input asks for it.
  const int rounds = (data[0] & 0x10) ? 2 : 1;
  for (int round = 0; round < rounds; ++round) {
    offset = 0;
    while (offset + 6 <= length && segments[offset] == 0x0F) {
      const int32_t available = length - offset;
      const int32_t declared = ((segments[offset + 4] << 8) | segments[offset + 5]) + 6;
      // Like the component: a segment reaching past the data is not handed over.
      if (declared > available) break;
      const uint8_t flags =
          decoder.ProcessSegment(segments.data() + offset, declared, &total, pageId,
                                 static_cast<uint16_t>(pageId + 1), &timeOut);
      if (total != declared) __builtin_trap();
      offset += total;
      if (flags & velmora::dvbsub::EndOfDisplaySet) break;
    }
    if (round + 1 < rounds) decoder.Reset();
  }
  // Touch the whole canvas so a stale size shows.
  const velmora::dvbsub::SubtitleCanvas& canvas = decoder.canvas();
  volatile uint8_t sink = 0;
  const size_t bytes = static_cast<size_t>(canvas.width()) * canvas.height() * 4;
  if (bytes > 0) sink = sink ^ canvas.pixels()[bytes - 1];
  (void)sink;
  return 0;
}
