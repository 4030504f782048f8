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

// Per-stream state of the video analysers (MPEG-2 video, H.264, HEVC).
struct VideoScratchEntry {
  // MPEG-2 video.
  bool pictureSaved;
  uint8_t savedPicture[45];
  int32_t savedPictureLength;
  bool pictureDone;
  // H.264 and HEVC.
  uint8_t nalBuffer[506];
  bool spsParsed;
  bool picStructPresent;
  bool picStructFound;
  bool nalHrdPresent;
  bool vclHrdPresent;
  bool picStructPresentFlag;
  uint8_t cpbRemovalDelayLength;  // in bits, from hrd_parameters
  uint8_t dpbOutputDelayLength;
  bool picTimingSaved;
  uint8_t savedPicTiming[45];
  int32_t savedPicTimingSize;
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
