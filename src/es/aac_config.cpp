#include "es/aac_config.h"

namespace velmora::es {

namespace {

constexpr int32_t kSamplingFrequencies[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                              22050, 16000, 12000, 11025, 8000,  7350};

constexpr uint32_t kObjectTypeSbr = 5;

}  // namespace

int32_t AacSamplingFrequency(uint32_t index) {
  return index < 13 ? kSamplingFrequencies[index] : 0;
}

uint32_t GetAudioObjectType(BitPosition& bits) {
  const uint32_t audioObjectType = bits.ReadBits(5);
  if (audioObjectType != 31) return audioObjectType;
  return 32 + bits.ReadBits(6);  // audioObjectTypeExt
}

uint32_t ParseAudioSpecificConfig(BitPosition& bits, AudioInfo& audio) {
  uint32_t audioObjectType = GetAudioObjectType(bits);
  // samplingFrequencyIndex 4 [samplingFrequency 24] channelConfiguration 4
  const uint32_t frequencyIndex = bits.ReadBits(4);
  const int32_t samplingFrequency = frequencyIndex == 15 ? static_cast<int32_t>(bits.ReadBits(24))
                                                         : AacSamplingFrequency(frequencyIndex);
  const uint32_t channelConfiguration = bits.ReadBits(4);
  if (audioObjectType == kObjectTypeSbr) {
    // extensionSamplingFrequencyIndex 4 [extensionSamplingFrequency 24]
    if (bits.ReadBits(4) == 15) bits.SkipBits(24);
    audioObjectType = GetAudioObjectType(bits);
  }
  audio.sampleRate = samplingFrequency * 2;
  audio.layer = 0;
  audio.version = 0;
  audio.channels = static_cast<int16_t>(channelConfiguration == 7 ? 8 : channelConfiguration);
  audio.bitRate = 0;
  return audioObjectType;
}

bool ParseStreamMuxConfig(BitPosition& bits, AudioInfo& audio) {
  // audioMuxVersion 1 [audioMuxVersionA 1, taraBufferFullness LatmValue]
  const uint32_t audioMuxVersion = bits.ReadBit();
  if (audioMuxVersion == 1) {
    if (bits.ReadBit() == 1) return false;  // audioMuxVersionA: syntax unknown
    bits.ReadLatmValue();
  }
  // allStreamsSameTimeFraming 1, numSubFrames 6, numProgram 4, numLayer 3
  const uint32_t allStreamsSameTimeFraming = bits.ReadBit();
  bits.SkipBits(6 + 4);
  const uint32_t numLayer = bits.ReadBits(3);
  uint32_t previousObjectType = 0;
  for (uint32_t layer = 0; layer <= numLayer; ++layer) {
    uint32_t objectType = previousObjectType;
    const bool useSameConfig = layer > 0 && bits.ReadBit() == 1;
    if (!useSameConfig) {
      if (audioMuxVersion == 0) {
        objectType = ParseAudioSpecificConfig(bits, audio);
      } else {
        const uint32_t ascLen = bits.ReadLatmValue();
        if (static_cast<int64_t>(ascLen) * 8 > bits.BitsLeft()) return false;
        ParseAudioSpecificConfig(bits, audio);
        return true;
      }
    }
    // frameLengthType 3 and the fields it selects
    switch (bits.ReadBits(3)) {
      case 0:
        bits.SkipBits(8);  // latmBufferFullness
        if (allStreamsSameTimeFraming == 0 && layer > 0 && (objectType == 6 || objectType == 20) &&
            (previousObjectType == 8 || previousObjectType == 24)) {
          bits.SkipBits(6);  // coreFrameOffset
        }
        break;
      case 1:
        bits.SkipBits(9);  // frameLength
        break;
      case 3:
      case 4:
      case 5:
        bits.SkipBits(6);  // CELPframeLengthTableIndex
        break;
      case 6:
      case 7:
        bits.SkipBits(1);  // HVXCframeLengthTableIndex
        break;
      default:
        break;
    }
    previousObjectType = objectType;
  }
  return true;
}

}  // namespace velmora::es
