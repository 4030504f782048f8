#include "es/ac3.h"

namespace velmora::es {

namespace {

// syncword 16, crc1 16, fscod 2 + frmsizecod 6, bsid 5 + bsmod 3, acmod 3 ...
constexpr int kHeaderBytes = 7;

// bsid above this is not AC-3 syntax (E-AC-3 uses 11 to 16, A/52 annex E).
constexpr int kLastAc3Bsid = 10;

constexpr int32_t kSampleRates[4] = {48000, 44100, 32000, 44100};

// Nominal bit rate in kbit/s by frmsizecod / 2 (ATSC A/52, Table 5.18).
constexpr int32_t kBitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};

}  // namespace

int16_t Ac3FullBandwidthChannels(int acmod) {
  // A/52, Table 5.8, the LFE channel not counted.
  constexpr int16_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  return kChannels[acmod & 7];
}

bool Ac3SyncAt(const uint8_t* buffer, int32_t p, int32_t end) {
  return p + 1 < end && buffer[p] == 0x0B && buffer[p + 1] == 0x77;
}

int Ac3Bsid(const uint8_t* buffer, int32_t p, int32_t end) {
  return p + 5 < end ? buffer[p + 5] >> 3 : -1;
}

void AnalyseAc3(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) {
  if (stream.analysed || buffer == nullptr || start < 0) return;
  // A PES may begin inside a frame (or behind other data): the first sync
  // word whose header carries AC-3 syntax is taken.
  for (int32_t p = start; p + 1 < end; ++p) {
    if (!Ac3SyncAt(buffer, p, end)) continue;
    stream.syncFound = true;
    if (end - p < kHeaderBytes) return;
    if (Ac3Bsid(buffer, p, end) > kLastAc3Bsid) continue;
    const int fscod = buffer[p + 4] >> 6;
    const int frmsizecod = buffer[p + 4] & 0x3F;
    const int acmod = buffer[p + 6] >> 5;
    // Past the first byte only a header without reserved codes is believed.
    if (p > start && (fscod == 3 || frmsizecod >= 38)) continue;
    AudioInfo& audio = stream.audio;
    audio.sampleRate = kSampleRates[fscod];
    audio.bitRate = frmsizecod < 38 ? kBitRates[frmsizecod / 2] : 0;
    audio.channels = Ac3FullBandwidthChannels(acmod);
    audio.layer = 0;
    audio.version = 0;
    stream.analysed = true;
    return;
  }
}

}  // namespace velmora::es
