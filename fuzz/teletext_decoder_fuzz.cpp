// Feeds arbitrary bytes to a teletext decoder as a sequence of PES data
// fields, 40 ms apart, draining its cues and page list after each and
// flushing at the end. Memory is the decoder's fixed tables.
//
// Input: byte 0 options (bits 0-3 the default designation group, bit 4 a
// Reset halfway), byte 1 the time-out in seconds (0: the default), then
// records of a 2-byte big-endian length and that many bytes of data field.
// libFuzzer -max_len: 16384
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "teletext/teletext_decoder.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

uint32_t Touch(const velmora::teletext::TeletextCue& cue) {
  uint32_t sum = static_cast<uint32_t>(cue.startMs ^ cue.endMs);
  for (int i = 0; i < cue.text.spanCount; ++i) {
    const auto& span = cue.text.spans[i];
    for (int k = 0; k < span.length; ++k) sum += cue.text.text[span.offset + k];
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  auto decoder = std::make_unique<velmora::teletext::CTeletextDecoder>();
  decoder->SetDefaultGroup(data[0] & 0x0F);
  if (data[1] != 0) decoder->SetTimeOutMs(int64_t{data[1]} * 1000);
  decoder->Announce(1, 0x00, 2, "dan");
  volatile uint32_t sink = 0;
  velmora::teletext::TeletextCue cue;
  int64_t timeMs = 0;
  size_t at = 2;
  bool reset = false;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>((size_t{data[at]} << 8) | data[at + 1], size - at - 2);
    at += 2;
    decoder->Feed(data + at, static_cast<int32_t>(length), timeMs, timeMs * 90,
                  (timeMs / 40) % 2 == 0);
    at += length;
    timeMs += 40;
    while (decoder->NextCue(cue)) sink = sink + Touch(cue);
    for (int32_t i = 0; i < decoder->OpenCues(); ++i) sink = sink + Touch(*decoder->OpenCue(i));
    if ((data[0] & 0x10) && !reset && at > size / 2) {
      decoder->Reset();
      reset = true;
    }
  }
  decoder->Flush(timeMs);
  while (decoder->NextCue(cue)) sink = sink + Touch(cue);
  for (int32_t i = 0; i < decoder->PageCount(); ++i) sink = sink + decoder->Page(i)->cues;
  return 0;
}
