// AAC configuration syntax shared by ADTS and LATM: the sampling frequency
// index table, AudioSpecificConfig (ISO/IEC 14496-3, 1.6.2.1) and
// StreamMuxConfig (ISO/IEC 14496-3, 1.7.3.1).
//
// AAC streams record twice the signalled sampling frequency in sampleRate,
// and a bitRate of 0.
#ifndef VELMORA_ES_AAC_CONFIG_H
#define VELMORA_ES_AAC_CONFIG_H

#include <cstdint>

#include "es/bit_position.h"
#include "es/stream_properties.h"

namespace velmora::es {

// Sampling frequency in Hz for samplingFrequencyIndex 0 to 12; 0 for the
// reserved codes 13 and 14 and for the escape code 15 (or any larger value).
int32_t AacSamplingFrequency(uint32_t index);

// GetAudioObjectType(): 5 bits, or 32 plus 6 more bits when they are 31.
uint32_t GetAudioObjectType(BitPosition& bits);

// Reads an AudioSpecificConfig up to its channelConfiguration (and the SBR
// extension of object type 5), writes audio and answers the object type.
// channelConfiguration, when given, receives the 4-bit code as coded.
uint32_t ParseAudioSpecificConfig(BitPosition& bits, AudioInfo& audio,
                                  uint32_t* channelConfiguration = nullptr);

// Passes over the GASpecificConfig (ISO/IEC 14496-3, 4.4.1) that follows an
// AudioSpecificConfig of a general audio object type, its
// program_config_element included; other object types have none. ascStart
// is the bit offset of the AudioSpecificConfig, which the element's byte
// alignment counts from.
void SkipGaSpecificConfig(BitPosition& bits, uint32_t audioObjectType,
                          uint32_t channelConfiguration, int64_t ascStart);

// Reads the StreamMuxConfig of program 0 from bits, whose span ends with the
// AudioMuxElement. Answers true when a configuration was read into audio.
bool ParseStreamMuxConfig(BitPosition& bits, AudioInfo& audio);

}  // namespace velmora::es

#endif
