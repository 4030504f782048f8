#include "es/ac3.h"

namespace velmora::es {

namespace {

// syncword 16, crc1 16, fscod 2 + frmsizecod 6, bsid 5 + bsmod 3, acmod 3 ...
constexpr int kHeaderBytes = 7;

constexpr int32_t kSampleRates[4] = {48000, 44100, 32000, 44100};

// Nominal bit rate in kbit/s by frmsizecod / 2 (ATSC A/52, Table 5.18).
constexpr int32_t kBitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};

// Full-bandwidth channels by acmod (A/52, Table 5.8), LFE not counted.
constexpr int16_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

}  // namespace

void AnalyseAc3(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) {
  if (stream.analysed || buffer == nullptr || start < 0) return;
  if (end - start < 2 || buffer[start] != 0x0B || buffer[start + 1] != 0x77) return;
  stream.syncFound = true;
  if (end - start < kHeaderBytes) return;
  const int fscod = buffer[start + 4] >> 6;
  const int frmsizecod = buffer[start + 4] & 0x3F;
  const int acmod = buffer[start + 6] >> 5;
  AudioInfo& audio = stream.audio;
  audio.sampleRate = kSampleRates[fscod];
  audio.bitRate = frmsizecod < 38 ? kBitRates[frmsizecod / 2] : 0;
  audio.channels = kChannels[acmod];
  audio.layer = 0;
  audio.version = 0;
  stream.analysed = true;
}

}  // namespace velmora::es
