#include "es/eac3.h"

#include "es/ac3.h"

namespace velmora::es {

namespace {

// syncword 16, strmtyp 2 + substreamid 3 + frmsiz 11, fscod 2 + fscod2 or
// numblkscod 2 + acmod 3 + lfeon 1, bsid 5 ...
constexpr int kHeaderBytes = 6;
constexpr int kFirstBsid = 11;
constexpr int kLastBsid = 16;
constexpr int kDependentStream = 1;  // strmtyp
constexpr int kReservedStream = 3;

constexpr int32_t kSampleRates[3] = {48000, 44100, 32000};
// fscod 3: the reduced rates by fscod2 (3 is reserved).
constexpr int32_t kReducedSampleRates[3] = {24000, 22050, 16000};
constexpr int32_t kBlocksPerFrame[4] = {1, 2, 3, 6};
constexpr int32_t kSamplesPerBlock = 256;

}  // namespace

void AnalyseEac3(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) {
  if (stream.analysed || buffer == nullptr || start < 0) return;
  for (int32_t p = start; p + 1 < end; ++p) {
    if (!Ac3SyncAt(buffer, p, end)) continue;
    stream.syncFound = true;
    if (end - p < kHeaderBytes) return;
    const int bsid = Ac3Bsid(buffer, p, end);
    if (bsid < kFirstBsid || bsid > kLastBsid) continue;
    const int strmtyp = buffer[p + 2] >> 6;
    // Dependent substreams extend an independent one; its header counts.
    if (strmtyp == kDependentStream || strmtyp == kReservedStream) continue;
    const int32_t frameBytes = ((((buffer[p + 2] & 0x07) << 8) | buffer[p + 3]) + 1) * 2;
    const int fscod = buffer[p + 4] >> 6;
    const int code = (buffer[p + 4] >> 4) & 3;  // fscod2, or numblkscod
    const int acmod = (buffer[p + 4] >> 1) & 7;
    int32_t sampleRate = 0;
    int32_t blocks = 6;
    if (fscod == 3) {
      if (code == 3) continue;  // reserved
      sampleRate = kReducedSampleRates[code];
    } else {
      sampleRate = kSampleRates[fscod];
      blocks = kBlocksPerFrame[code];
    }
    AudioInfo& audio = stream.audio;
    audio.sampleRate = sampleRate;
    // bits per frame times frames per second, in kbit/s
    audio.bitRate = static_cast<int32_t>(static_cast<int64_t>(frameBytes) * 8 * sampleRate /
                                         (blocks * kSamplesPerBlock) / 1000);
    audio.channels = Ac3FullBandwidthChannels(acmod);
    audio.layer = 0;
    audio.version = 0;
    stream.analysed = true;
    return;
  }
}

}  // namespace velmora::es
