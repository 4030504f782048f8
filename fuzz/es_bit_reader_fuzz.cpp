// Fuzz target for the elementary-stream analysers and the bit-reader users:
// H.264 and HEVC parameter sets, StreamMuxConfig / AudioSpecificConfig, and
// every Analyse* entry point with arbitrary start and end indices.
//
// Input: byte 0 selects the target, bytes 1-2 and 3-4 give start and end
// offsets into the rest (taken modulo its size + 1). The data is copied into
// an exact-size heap block so that any read past the end is caught.
// libFuzzer -max_len: 4096  (a few PES payloads or parameter sets)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "es/aac_config.h"
#include "es/ac3.h"
#include "es/adts.h"
#include "es/bit_position.h"
#include "es/dts.h"
#include "es/eac3.h"
#include "es/h264_sei.h"
#include "es/h264_sps.h"
#include "es/hevc_sps.h"
#include "es/latm.h"
#include "es/mpeg2_video.h"
#include "es/mpeg_audio.h"
#include "es/nal_scanner.h"

namespace {

constexpr size_t kMaxInput = 600000;  // a little above one collected PES packet

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::es;
  if (size < 5 || size > kMaxInput) return 0;
  const uint8_t selector = data[0];
  const size_t bodySize = size - 5;
  std::vector<uint8_t> body(data + 5, data + size);
  const uint8_t* bytes = body.empty() ? nullptr : body.data();
  const int32_t length = static_cast<int32_t>(bodySize);
  const int32_t a = static_cast<int32_t>(((data[1] << 8) | data[2]) % (bodySize + 1));
  const int32_t b = static_cast<int32_t>(((data[3] << 8) | data[4]) % (bodySize + 1));
  const int32_t start = a < b ? a : b;
  // Small inputs use the whole span so that the collected-PES paths run too.
  const int32_t end = bodySize > 400 ? (a < b ? b : a) : length;
  static uint8_t empty = 0;
  const uint8_t* buffer = bytes != nullptr ? bytes : &empty;

  auto state = std::make_unique<EsStreamState>();
  std::memset(state.get(), 0, sizeof(EsStreamState));
  // Bit 7 presets the H.264 SPS facts so that pic_timing paths are reached.
  if (selector & 0x80) {
    state->scratch.spsParsed = true;
    state->scratch.nalHrdPresent = true;
    state->scratch.picStructPresentFlag = true;
    state->scratch.picStructPresent = true;
    state->scratch.cpbRemovalDelayLength = static_cast<uint8_t>(1 + (selector & 0x1F));
    state->scratch.dpbOutputDelayLength = static_cast<uint8_t>(32 - (selector & 0x1F));
  }
  switch (selector % 12) {
    case 0:
      AnalyseMpegAudio(buffer, start, end, *state);
      break;
    case 1: {
      // The AC-3 family shares its sync word: each reads the same bytes.
      AnalyseAc3(buffer, start, end, *state);
      auto other = std::make_unique<EsStreamState>();
      std::memset(other.get(), 0, sizeof(EsStreamState));
      AnalyseEac3(buffer, start, end, *other);
      std::memset(other.get(), 0, sizeof(EsStreamState));
      AnalyseDts(buffer, start, end, *other);
      break;
    }
    case 2:
      AnalyseAdts(buffer, start, end, *state);
      break;
    case 3:
      AnalyseLatm(buffer, start, end, *state);
      break;
    case 4:
      AnalyseMpeg2Video(buffer, start, end, *state);
      // A second pass over the same bytes runs the analysed-stream paths.
      AnalyseMpeg2Video(buffer, start, end, *state);
      break;
    case 5:
      ScanNalUnits(buffer, start, end, 0x1B, *state);
      ScanNalUnits(buffer, start, end, 0x1B, *state);
      break;
    case 6:
      ScanNalUnits(buffer, start, end, 0x24, *state);
      break;
    case 7:
      ParseH264Sps(buffer, length, *state);
      break;
    case 8:
      ParseHevcSps(buffer, length, *state);
      break;
    case 9: {
      BitPosition bits(buffer, length);
      ParseStreamMuxConfig(bits, state->audio);
      BitPosition again(buffer, length);
      ParseAudioSpecificConfig(again, state->audio);
      break;
    }
    case 10: {
      int32_t offset = start;
      while (offset < length) offset += ParseSeiMessage(buffer, length, offset, *state);
      ParsePicTiming(buffer, length, *state);
      break;
    }
    default: {
      BitPosition bits(buffer, length, start);
      for (int k = 0; k < 64 && !bits.Failed(); ++k) {
        bits.ReadUe();
        bits.ReadLatmValue();
        bits.ReadBits(static_cast<int>(buffer[0] % 40));
        bits.SkipBits(buffer[0]);
      }
      break;
    }
  }
  return 0;
}
