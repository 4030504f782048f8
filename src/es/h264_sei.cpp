/*
 * Handles one SEI message at a time, turning pic_timing and registered user data into stream
 * properties. The field widths of a pic_timing payload come from the SPS, so the first payload is
 * only copied into the stream's scratch entry, and the SPS parser later replays it through
 * ParsePicTiming. Later payloads are parsed directly once the SPS facts are there. The active
 * format needs no SPS and goes straight to the video record.
 */
#include "es/h264_sei.h"

#include <algorithm>
#include <cstring>

#include "es/bit_position.h"
#include "es/byte_access.h"

namespace velmora::es {

namespace {

constexpr int32_t kPicTiming = 1;
constexpr int32_t kUserDataRegistered = 4;
constexpr uint8_t kCountryCodeExtension = 0xFF;

// payloadType and payloadSize: a run of 0xFF bytes (255 each) plus one more.
int32_t ReadSeiValue(const uint8_t* nal, int32_t length, int32_t& p) {
  // For example FF FF 05 gives 255 + 255 + 5 = 515.
  int32_t value = 0;
  while (p < length && nal[p] == 0xFF) {
    value += 255;
    ++p;
  }
  value += ByteAt(nal, p, length);
  // Steps on even when no byte is left, so a caller that adds up the lengths moves forward; p may
  // then be length + 1.
  ++p;
  return value;
}

void ReadActiveFormat(const uint8_t* payload, int32_t length, EsStreamState& stream) {
  // itu_t_t35_country_code 8 [extension 8], provider code 16, "DTG1",
  // 0 1 active_format_flag ..., then reserved 4 + active_format 4
  const int32_t shift = ByteAt(payload, 0, length) == kCountryCodeExtension ? 1 : 0;
  // The identifier sits at bytes 3 to 6, or 4 to 7 when the country code has its extension byte.
  if (ByteAt(payload, shift + 3, length) != 'D' || ByteAt(payload, shift + 4, length) != 'T' ||
      ByteAt(payload, shift + 5, length) != 'G' || ByteAt(payload, shift + 6, length) != '1') {
    return;
  }
  stream.video.activeFormat = (ByteAt(payload, shift + 7, length) & 0x40)
                                  ? static_cast<uint8_t>(ByteAt(payload, shift + 8, length) & 0x0F)
                                  : 0;
}

}  // namespace

int32_t ParseSeiMessage(const uint8_t* nal, int32_t length, int32_t offset, EsStreamState& stream) {
  int32_t p = offset;
  const int32_t payloadType = ReadSeiValue(nal, length, p);
  const int32_t payloadSize = ReadSeiValue(nal, length, p);
  const int32_t headerLength = p - offset;
  // Only the payload bytes that the unit holds are read.
  const int32_t held = std::clamp<int32_t>(length - p, 0, payloadSize);
  // p can lie past the end after a cut-off header, hence the min.
  const uint8_t* payload = nal + std::min(p, length);
  VideoScratchEntry& scratch = stream.scratch;
  if (payloadType == kPicTiming) {
    // The first payload is stored unparsed even when the SPS is already known.
    if (!scratch.picTimingSaved) {
      const int32_t count = std::min<int32_t>(held, sizeof(scratch.savedPicTiming));
      if (count > 0) std::memcpy(scratch.savedPicTiming, payload, static_cast<size_t>(count));
      scratch.savedPicTimingSize = count;
      scratch.picTimingSaved = true;
    } else if (scratch.spsParsed) {
      ParsePicTiming(payload, held, stream);
    }
  } else if (payloadType == kUserDataRegistered) {
    ReadActiveFormat(payload, held, stream);
  }
  // Uses the declared size, not the held one, so the result can lead past length.
  return headerLength + payloadSize;
}

void ParsePicTiming(const uint8_t* payload, int32_t length, EsStreamState& stream) {
  VideoScratchEntry& scratch = stream.scratch;
  if (!scratch.spsParsed) return;
  BitPosition bits(payload, length);
  if (scratch.nalHrdPresent || scratch.vclHrdPresent) {
    // Fixed-length fields whose widths hrd_parameters() gives (D.2.3).
    bits.SkipBits(scratch.cpbRemovalDelayLength);  // cpb_removal_delay
    bits.SkipBits(scratch.dpbOutputDelayLength);   // dpb_output_delay
  }
  if (!scratch.picStructPresentFlag) return;
  const uint32_t picStruct = bits.ReadBits(4);
  // Only the first pic_struct counts; later pictures leave the scan type alone.
  if (scratch.picStructFound) return;
  // The raw 4-bit code is kept, 0 to 15, without mapping.
  stream.video.scanType = static_cast<int16_t>(picStruct);
  stream.analysed = true;
  scratch.picStructFound = true;
}

}  // namespace velmora::es
