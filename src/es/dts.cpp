#include "es/dts.h"

#include "es/bit_position.h"

namespace velmora::es {

namespace {

// SYNC 32, FTYPE 1, SHORT 5, CPF 1, NBLKS 7, FSIZE 14, AMODE 6, SFREQ 4,
// RATE 5, ...: 11 bytes hold everything read.
constexpr int32_t kHeaderBytes = 11;

bool SyncAt(const uint8_t* b, int32_t p) {
  return b[p] == 0x7F && b[p + 1] == 0xFE && b[p + 2] == 0x80 && b[p + 3] == 0x01;
}

// Core audio sampling frequency by SFREQ; 0 is an invalid code.
constexpr int32_t kSampleRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                      44100, 0,    0,     12000, 24000, 48000, 0,     0};

// Nominal bit rate in kbit/s by RATE (1411.2 rounded down); the last three
// codes (open, variable, lossless) give 0.
constexpr int32_t kBitRates[32] = {32,   56,   64,   96,   112,  128,  192,  224,  256,  320,  384,
                                   448,  512,  576,  640,  768,  960,  1024, 1152, 1280, 1344, 1408,
                                   1411, 1472, 1536, 1920, 2048, 3072, 3840, 0,    0,    0};

// Channels by AMODE; codes 16 and above are user defined and count 0.
constexpr int16_t kChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};

}  // namespace

void AnalyseDts(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) {
  if (stream.analysed || buffer == nullptr || start < 0) return;
  for (int32_t p = start; p + 4 <= end; ++p) {
    if (!SyncAt(buffer, p)) continue;
    stream.syncFound = true;
    if (end - p < kHeaderBytes) return;
    BitPosition bits(buffer + p, kHeaderBytes);
    bits.SkipBits(32);                             // SYNC
    bits.SkipBits(1 + 5 + 1);                      // FTYPE, SHORT, CPF
    const uint32_t blocks = bits.ReadBits(7);      // NBLKS
    const uint32_t frameSize = bits.ReadBits(14);  // FSIZE
    const uint32_t amode = bits.ReadBits(6);
    const uint32_t sfreq = bits.ReadBits(4);
    const uint32_t rate = bits.ReadBits(5);
    // NBLKS below 5 and FSIZE below 95 are invalid: a false sync.
    if (blocks < 5 || frameSize < 95 || kSampleRates[sfreq] == 0) continue;
    AudioInfo& audio = stream.audio;
    audio.sampleRate = kSampleRates[sfreq];
    audio.bitRate = kBitRates[rate];
    audio.channels = amode < 16 ? kChannels[amode] : 0;
    audio.layer = 0;
    audio.version = 0;
    stream.analysed = true;
    return;
  }
}

}  // namespace velmora::es
