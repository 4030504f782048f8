// What the elementary-stream analysers learn about one stream, and the state
// they keep for it between packets.
#ifndef VELMORA_ES_STREAM_PROPERTIES_H
#define VELMORA_ES_STREAM_PROPERTIES_H

#include <cstdint>

namespace velmora::es {

struct VideoInfo {
  int32_t width;
  int32_t height;
  int32_t aspectX;
  int32_t aspectY;
  uint8_t activeFormat;
  int64_t fieldDurationNum;  // one field, in units of 100 ns
  int64_t fieldDurationDen;
  int32_t profile;
  int32_t level;
  int32_t bitRate;  // kbit/s
  int16_t scanType;
};

struct AudioInfo {
  int16_t channels;
  int16_t layer;
  int16_t version;
  int32_t sampleRate;  // Hz
  int32_t bitRate;     // kbit/s
};

// Per-stream state of the video analysers (MPEG-2 video, H.264, HEVC),
// kept between the buffers the probe hands over.
struct VideoScratchEntry {
  // MPEG-2 video: a picture header with its coding extension seen before the
  // first sequence header, and whether the scan type has been taken.
  bool pictureSaved;
  uint8_t savedPicture[45];
  int32_t savedPictureLength;  // bytes held in savedPicture
  bool pictureDone;
  // H.264 and HEVC: the NAL unit being parsed, without emulation prevention.
  uint8_t nalBuffer[506];
  // H.264: facts of the first SPS that pic_timing SEI messages need.
  bool spsParsed;
  bool picStructPresent;  // the analysis waits for a pic_struct
  bool picStructFound;
  bool nalHrdPresent;
  bool vclHrdPresent;
  bool picStructPresentFlag;
  uint8_t cpbRemovalDelayLength;  // in bits, from hrd_parameters
  uint8_t dpbOutputDelayLength;
  // H.264: the first pic_timing payload, saved until an SPS is known.
  bool picTimingSaved;
  uint8_t savedPicTiming[45];
  int32_t savedPicTimingSize;  // bytes held in savedPicTiming
};

// Everything an analyser may read or write for one stream.
struct EsStreamState {
  bool analysed;   // properties known; the probe feeds no more packets
  bool syncFound;  // an analyser found its header sync in this stream
  VideoInfo video;
  AudioInfo audio;
  VideoScratchEntry scratch;
};

}  // namespace velmora::es

#endif
