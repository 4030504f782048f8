/*
 * Cuts a buffer at its start codes, copies the units worth reading into stream.scratch.nalBuffer
 * without escape bytes, and hands each copy to the SPS or SEI parser. One nalBuffer serves all
 * units, so a parser must take what it needs before the next unit overwrites it. For H.264 the
 * answer depends on flags kept in the scratch entry, so an SPS in one buffer and the SEI it waits
 * for in a later one still add up to kOk.
 */
#include "es/nal_scanner.h"

#include "es/h264_sei.h"
#include "es/h264_sps.h"
#include "es/hevc_sps.h"

namespace velmora::es {

namespace {

constexpr uint16_t kStreamTypeH264 = 0x1B;
constexpr uint16_t kStreamTypeHevc = 0x24;
constexpr uint8_t kH264Sei = 6;
constexpr uint8_t kH264Sps = 7;
constexpr uint8_t kHevcSps = 33;
constexpr uint8_t kRbspTrailingBits = 0x80;
// A buffer no longer than one transport packet's payload may end inside its
// last unit, which is then left for the collected PES packet.
constexpr int32_t kSinglePacketPayload = 184;

struct StartCode {
  int32_t position = -1;  // first byte of the start code, -1 when none
  int32_t length = 0;
};

// 00 00 01 or 00 00 00 01 beginning at or after from and before end - 4.
StartCode FindStartCode(const uint8_t* buffer, int32_t from, int32_t end) {
  // Stopping at end - 4 keeps p + 3 inside the data, and a start code is reported only if at least
  // one byte follows it.
  for (int32_t p = from; p < end - 4; ++p) {
    if (buffer[p] != 0 || buffer[p + 1] != 0) continue;
    if (buffer[p + 2] == 1) return {p, 3};
    if (buffer[p + 2] == 0 && buffer[p + 3] == 1) return {p, 4};
  }
  return {};
}

bool Examined(const uint8_t* unit, int32_t length, uint16_t streamType) {
  if (length < 1) return false;
  if (streamType == kStreamTypeHevc) {
    const uint8_t second = length > 1 ? unit[1] : 0;
    // The HEVC layer id straddles two bytes: the low bit of the first and the top five of the
    // second. Bytes 42 01 give type 33 and layer 0, so that SPS is taken; an SPS of a higher layer
    // is not.
    const bool layerZero = (unit[0] & 0x01) == 0 && (second >> 3) == 0;
    return ((unit[0] >> 1) & 0x3F) == kHevcSps && layerZero;
  }
  const uint8_t type = unit[0] & 0x1F;
  return type == kH264Sps || type == kH264Sei;
}

// Copies a unit into nalBuffer without its emulation_prevention_three_byte
// bytes (ITU-T H.264, 7.4.1), cut at the buffer's capacity.
int32_t Unescape(const uint8_t* unit, int32_t length, VideoScratchEntry& scratch) {
  const int32_t capacity = static_cast<int32_t>(sizeof(scratch.nalBuffer));
  int32_t out = 0;
  int zeros = 0;
  for (int32_t k = 0; k < length && out < capacity; ++k) {
    const uint8_t byte = unit[k];
    // The zero count restarts after a dropped byte: 00 00 03 00 00 03 becomes 00 00 00 00.
    if (zeros >= 2 && byte == 0x03) {
      zeros = 0;
      continue;
    }
    scratch.nalBuffer[out++] = byte;
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

// Nothing is left to wait for unless the SPS announced a pic_struct that has not arrived. This
// also holds before any SPS has set picStructPresent.
bool H264Complete(const VideoScratchEntry& scratch) {
  return !scratch.picStructPresent || scratch.picStructFound;
}

// Messages start behind the one-byte NAL header. The value returned by ParseSeiMessage is all that
// moves the loop on, so it has to be positive.
void ParseSeiUnit(int32_t length, EsStreamState& stream) {
  const uint8_t* nal = stream.scratch.nalBuffer;
  int64_t total = 0;
  while (total < length - 1 && nal[1 + total] != kRbspTrailingBits) {
    total += ParseSeiMessage(nal, length, static_cast<int32_t>(1 + total), stream);
  }
}

}  // namespace

Result ScanNalUnits(const uint8_t* buffer, int32_t start, int32_t end, uint16_t streamType,
                    EsStreamState& stream) {
  Result result = kFail;
  if (buffer == nullptr || start < 0 || end <= start) return result;
  if (streamType != kStreamTypeH264 && streamType != kStreamTypeHevc) return result;
  const StartCode first = FindStartCode(buffer, start, end);
  if (first.position < 0) return result;
  const bool collected = end - start > kSinglePacketPayload;
  VideoScratchEntry& scratch = stream.scratch;
  int32_t unitStart = first.position + first.length;
  while (unitStart + 3 < end) {
    const StartCode next = FindStartCode(buffer, unitStart, end);
    int32_t unitEnd = next.position;
    if (next.position < 0) {
      // The last unit has no start code behind it to prove that it is whole.
      if (!collected) break;
      unitEnd = end;
    }
    const uint8_t* unit = buffer + unitStart;
    const int32_t unitLength = unitEnd - unitStart;
    if (Examined(unit, unitLength, streamType)) {
      const int32_t length = Unescape(unit, unitLength, scratch);
      if (length > 0) {
        if (streamType == kStreamTypeHevc) {
          ParseHevcSps(scratch.nalBuffer, length, stream);
          result = kOk;
        } else if ((scratch.nalBuffer[0] & 0x1F) == kH264Sps) {
          // Only the first SPS is parsed; repeats merely check whether the wait is over.
          if (!scratch.spsParsed) ParseH264Sps(scratch.nalBuffer, length, stream);
          if (H264Complete(scratch)) result = kOk;
        } else {
          ParseSeiUnit(length, stream);
          // Without the spsParsed test, an SEI ahead of the first SPS would end the analysis too
          // early.
          if (scratch.spsParsed && H264Complete(scratch)) result = kOk;
        }
      }
    }
    if (next.position < 0) break;
    unitStart = next.position + next.length;
  }
  return result;
}

}  // namespace velmora::es
