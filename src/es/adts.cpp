/*
 * Finds an ADTS header in a span of bytes and stores its layer, sampling frequency and channel
 * code in the stream's audio properties. A byte search gives the start, and a bit reader then
 * takes the fields in order from there. A stream already analysed is left as it is.
 */
#include "es/adts.h"

#include "es/aac_config.h"
#include "es/bit_position.h"

namespace velmora::es {

namespace {

// syncword 12 ... channel_configuration 3, original_copy 1, home 1: 28 bits.
constexpr int32_t kFixedHeaderBytes = 4;

bool SyncAt(const uint8_t* data, int32_t k) {
  return data[k] == 0xFF && (data[k + 1] & 0xF0) == 0xF0;
}

}  // namespace

void AnalyseAdts(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) {
  if (stream.analysed || buffer == nullptr || start < 0 || end - start < kFixedHeaderBytes) return;
  const uint8_t* data = buffer + start;
  const int32_t length = end - start;
  int32_t k = 0;
  if (!SyncAt(data, 0)) {
    // Past the first byte, a header is taken only with at least 8 bytes from its start: in 20
    // bytes the last start tried is 12.
    k = 1;
    while (k < length - 7 && !SyncAt(data, k)) ++k;
    if (k >= length - 7) return;
  }
  BitPosition bits(data, length, k);
  bits.SkipBits(12);  // syncword
  // ID 1, layer 2, protection_absent 1, profile 2, sampling_frequency_index 4,
  // private_bit 1, channel_configuration 3, original_copy 1, home 1
  bits.SkipBits(1);
  const uint32_t layer = bits.ReadBits(2);
  bits.SkipBits(1 + 2);
  const uint32_t frequencyIndex = bits.ReadBits(4);
  bits.SkipBits(1);
  const uint32_t channelConfiguration = bits.ReadBits(3);
  bits.SkipBits(2);
  AudioInfo& audio = stream.audio;
  audio.layer = static_cast<int16_t>(layer);
  audio.version = 0;
  audio.bitRate = 0;
  audio.sampleRate = AacSamplingFrequency(frequencyIndex) * 2;
  audio.channels = static_cast<int16_t>(channelConfiguration);
  // Reserved indices give 0; the stream then stays unanalysed and a later call can try again.
  if (audio.sampleRate != 0) {
    stream.analysed = true;
    stream.syncFound = true;
  }
}

}  // namespace velmora::es
