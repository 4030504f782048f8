/*
 * Reads AAC configurations through one bit reader passed by reference, so each function must start
 * exactly where the one before it stopped. With audioMuxVersion 0 the multiplex reader goes
 * through the layers: for each with its own configuration it parses the audio part, then passes
 * over the rest to reach the layer's frame length fields, and a later configuration overwrites the
 * audio properties of an earlier one. With audioMuxVersion 1 it ends at the first layer's
 * configuration.
 */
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
  // 31 is the escape code: with 10 in the next 6 bits the type is 42.
  if (audioObjectType != 31) return audioObjectType;
  return 32 + bits.ReadBits(6);  // audioObjectTypeExt
}

uint32_t ParseAudioSpecificConfig(BitPosition& bits, AudioInfo& audio,
                                  uint32_t* channelConfigurationOut) {
  uint32_t audioObjectType = GetAudioObjectType(bits);
  // samplingFrequencyIndex 4 [samplingFrequency 24] channelConfiguration 4
  const uint32_t frequencyIndex = bits.ReadBits(4);
  // Index 15 means the frequency itself follows in 24 bits, which must be read for the channel
  // code to be found in its place; 13 and 14 give 0.
  const int32_t samplingFrequency = frequencyIndex == 15 ? static_cast<int32_t>(bits.ReadBits(24))
                                                         : AacSamplingFrequency(frequencyIndex);
  const uint32_t channelConfiguration = bits.ReadBits(4);
  if (channelConfigurationOut != nullptr) *channelConfigurationOut = channelConfiguration;
  if (audioObjectType == kObjectTypeSbr) {
    // extensionSamplingFrequencyIndex 4 [extensionSamplingFrequency 24]
    if (bits.ReadBits(4) == 15) bits.SkipBits(24);
    // The type read here replaces 5 and is the one answered, so the caller picks the specific
    // config of the underlying codec. The sample rate still comes from the first frequency.
    audioObjectType = GetAudioObjectType(bits);
  }
  // Index 3 gives 48000, stored as 96000; twice the largest 24-bit value still fits in 32 bits.
  audio.sampleRate = samplingFrequency * 2;
  audio.layer = 0;
  audio.version = 0;
  // Code 7 stands for 8 channels. Other codes are stored as they are, including 0, which says that
  // a program_config_element describes the layout.
  audio.channels = static_cast<int16_t>(channelConfiguration == 7 ? 8 : channelConfiguration);
  audio.bitRate = 0;
  return audioObjectType;
}

namespace {

bool IsGeneralAudio(uint32_t objectType) {
  switch (objectType) {
    case 1:  // AAC main
    case 2:  // AAC LC
    case 3:  // AAC SSR
    case 4:  // AAC LTP
    case 6:  // AAC scalable
    case 7:  // TwinVQ
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:  // the error resilient versions
      return true;
    default:
      return false;
  }
}

// program_config_element() (ISO/IEC 14496-3, 4.4.1.1), passed over.
void SkipProgramConfigElement(BitPosition& bits, int64_t ascStart) {
  // element_instance_tag 4, object_type 2, sampling_frequency_index 4
  bits.SkipBits(4 + 2 + 4);
  const uint32_t front = bits.ReadBits(4);
  const uint32_t side = bits.ReadBits(4);
  const uint32_t back = bits.ReadBits(4);
  const uint32_t lfe = bits.ReadBits(2);
  const uint32_t assocData = bits.ReadBits(3);
  const uint32_t validCc = bits.ReadBits(4);
  if (bits.ReadBit() == 1) bits.SkipBits(4);  // mono_mixdown_element_number
  if (bits.ReadBit() == 1) bits.SkipBits(4);  // stereo_mixdown_element_number
  if (bits.ReadBit() == 1) bits.SkipBits(3);  // matrix_mixdown_idx, pseudo_surround_enable
  // is_cpe 1 + element_tag_select 4 for front, side and back; 4 for lfe and
  // assoc_data; is_ind_sw 1 + 4 for the coupling channels.
  bits.SkipBits(5 * (front + side + back) + 4 * (lfe + assocData) + 5 * validCc);
  // Alignment counts from the start of the configuration, which may itself lie inside a byte. With
  // a start at bit 13 and the reader at bit 50, 37 bits are used, 37 % 8 is 5, and 3 bits are
  // skipped.
  const int64_t misalignment = (bits.BitOffset() - ascStart) % 8;
  if (misalignment != 0) bits.SkipBits(static_cast<uint64_t>(8 - misalignment));
  // The count is read before the skip is made: a count of 3 passes over 24 bits of comment.
  bits.SkipBits(8 * bits.ReadBits(8));  // comment_field_bytes
}

}  // namespace

void SkipGaSpecificConfig(BitPosition& bits, uint32_t audioObjectType,
                          uint32_t channelConfiguration, int64_t ascStart) {
  if (!IsGeneralAudio(audioObjectType)) return;
  bits.SkipBits(1);                            // frameLengthFlag
  if (bits.ReadBit() == 1) bits.SkipBits(14);  // dependsOnCoreCoder, coreCoderDelay
  const uint32_t extensionFlag = bits.ReadBit();
  // The element lies between extensionFlag and the fields that flag selects, so the flag is read
  // first and kept.
  if (channelConfiguration == 0) SkipProgramConfigElement(bits, ascStart);
  if (audioObjectType == 6 || audioObjectType == 20) bits.SkipBits(3);  // layerNr
  if (extensionFlag == 1) {
    if (audioObjectType == 22) bits.SkipBits(5 + 11);  // numOfSubFrame, layer_length
    if (audioObjectType == 17 || audioObjectType == 19 || audioObjectType == 20 ||
        audioObjectType == 23) {
      bits.SkipBits(3);  // the three resilience flags
    }
    bits.SkipBits(1);  // extensionFlag3
  }
  // Error resilient types carry epConfig after their specific config.
  if (audioObjectType >= 17) bits.SkipBits(2);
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
  // numLayer is one less than the number of layers, so 0 still runs the loop once.
  for (uint32_t layer = 0; layer <= numLayer; ++layer) {
    // A layer that reuses the configuration keeps the object type of the layer before it, which
    // the test for coreFrameOffset needs.
    uint32_t objectType = previousObjectType;
    // Layer 0 carries no useSameConfig bit; the test on layer comes first so that no bit is read
    // for it.
    const bool useSameConfig = layer > 0 && bits.ReadBit() == 1;
    if (!useSameConfig) {
      if (audioMuxVersion == 0) {
        // The configuration is not length-prefixed here: the bits after it
        // are found only by reading it whole.
        const int64_t ascStart = bits.BitOffset();
        uint32_t channelConfiguration = 0;
        objectType = ParseAudioSpecificConfig(bits, audio, &channelConfiguration);
        SkipGaSpecificConfig(bits, objectType, channelConfiguration, ascStart);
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
