#include "es/latm.h"

#include "es/aac_config.h"
#include "es/bit_position.h"

namespace velmora::es {

namespace {

// AudioSyncStream syncword 0x2B7 (11 bits); needs the byte at p + 1.
bool LoasSyncAt(const uint8_t* buffer, int32_t p, int32_t end) {
  return p + 1 < end && buffer[p] == 0x56 && (buffer[p + 1] & 0xE0) == 0xE0;
}

void AssumeDefaultConfig(AudioInfo& audio) {
  audio.sampleRate = 48000;
  audio.channels = 2;
}

}  // namespace

Result AnalyseLatm(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) {
  if (stream.analysed) return kOk;
  if (buffer == nullptr || start < 0 || end - start < 2) return kFail;
  if (buffer[start] == 0x4D && buffer[start + 1] == 0xE1) {
    AssumeDefaultConfig(stream.audio);
    stream.analysed = true;
    return kFail;
  }
  int32_t i = start;
  while (i < end && !LoasSyncAt(buffer, i, end)) ++i;
  if (i >= end || i + 6 >= end) return kFail;
  // audioMuxLengthBytes 13 after the syncword
  const int32_t muxLength = ((buffer[i + 1] & 0x1F) << 8) | buffer[i + 2];
  const int32_t elementStart = i + 3;
  const int32_t next = elementStart + muxLength;
  if (!(next == end || (next < end && LoasSyncAt(buffer, next, end)))) return kFail;
  stream.syncFound = true;
  // The AudioMuxElement is read within its own length and no further.
  BitPosition bits(buffer + elementStart, muxLength);
  if (bits.ReadBit() == 1) {  // useSameStreamMux: no configuration here
    AssumeDefaultConfig(stream.audio);
    return kFail;
  }
  if (ParseStreamMuxConfig(bits, stream.audio)) {
    stream.analysed = true;
    return kOk;
  }
  AssumeDefaultConfig(stream.audio);
  return kFail;
}

}  // namespace velmora::es
