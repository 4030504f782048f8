#include "es/mpeg_audio.h"

#include "es/adts.h"

namespace velmora::es {

namespace {

constexpr int kHeaderBytes = 4;

// Sampling frequency in Hz by version_ID (rows) and sampling_frequency
// (columns); -1 marks the reserved frequency code, which is not a header.
constexpr int32_t kSampleRates[4][4] = {
    {11025, 12000, 8000, -1},   // 0: MPEG-2.5
    {0, 0, 0, 0},               // 1: reserved version
    {22050, 24000, 16000, -1},  // 2: MPEG-2 (ISO/IEC 13818-3)
    {44100, 48000, 32000, -1},  // 3: MPEG-1 (ISO/IEC 11172-3)
};

// kbit/s by bitrate_index; index 0 (free format) and 15 give 0.
constexpr int32_t kMpeg1Layer1[16] = {0,   32,  64,  96,  128, 160, 192, 224,
                                      256, 288, 320, 352, 384, 416, 448, 0};
constexpr int32_t kMpeg1Layer2[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                      128, 160, 192, 224, 256, 320, 384, 0};
constexpr int32_t kMpeg1Layer3[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                      112, 128, 160, 192, 224, 256, 320, 0};
constexpr int32_t kLsfLayer1[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                    128, 144, 160, 176, 192, 224, 256, 0};
constexpr int32_t kLsfLayer23[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                     64, 80, 96, 112, 128, 144, 160, 0};

// The reserved layer code 0 has no bit-rate table; its rate is reported as
// unknown (0) rather than borrowed from a neighbouring layer.
int32_t BitRate(int version, int layerBits, int index) {
  if (version == 1 || layerBits == 0) return 0;
  if (version == 3) {
    if (layerBits == 3) return kMpeg1Layer1[index];
    if (layerBits == 2) return kMpeg1Layer2[index];
    return kMpeg1Layer3[index];
  }
  return layerBits == 3 ? kLsfLayer1[index] : kLsfLayer23[index];
}

}  // namespace

void AnalyseMpegAudio(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) {
  if (stream.analysed || buffer == nullptr || start < 0) return;
  // Only a header that lies wholly inside the data is taken. A sync whose
  // header has a reserved frequency code is passed over: a PES may begin
  // inside a frame, where the sync pattern can occur by chance.
  for (int32_t p = start; p <= end - kHeaderBytes; ++p) {
    if (buffer[p] != 0xFF || (buffer[p + 1] & 0xE0) != 0xE0) continue;
    stream.syncFound = true;
    // version_ID 2 bits, layer 2, protection_bit 1 | bitrate_index 4,
    // sampling_frequency 2, padding 1, private 1 | mode 2, ...
    const int version = (buffer[p + 1] >> 3) & 3;
    const int layerBits = (buffer[p + 1] >> 1) & 3;
    if ((buffer[p + 1] & 0xF0) == 0xF0 && layerBits == 0) {
      // A 12-bit sync with layer 00 is an ADTS header (ISO/IEC 13818-7):
      // AAC carried under an MPEG audio stream type.
      AnalyseAdts(buffer, p, end, stream);
      if (stream.analysed) return;
      continue;
    }
    const int bitrateIndex = buffer[p + 2] >> 4;
    const int frequencyCode = (buffer[p + 2] >> 2) & 3;
    const int mode = buffer[p + 3] >> 6;
    const int32_t sampleRate = kSampleRates[version][frequencyCode];
    if (sampleRate < 0) continue;
    // Past the first byte only a header without reserved codes is believed.
    if (p > start && (version == 1 || layerBits == 0 || bitrateIndex == 15)) continue;
    AudioInfo& audio = stream.audio;
    audio.sampleRate = sampleRate;
    audio.bitRate = BitRate(version, layerBits, bitrateIndex);
    audio.layer = static_cast<int16_t>(4 - layerBits);
    audio.version = static_cast<int16_t>(version);
    audio.channels = mode == 3 ? 1 : 2;
    stream.analysed = true;
    return;
  }
}

}  // namespace velmora::es
