#include "es/mpeg2_video.h"

#include <algorithm>
#include <cstring>

#include "es/byte_access.h"

namespace velmora::es {

namespace {

constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kUserDataStartCode = 0xB2;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr int kSequenceExtensionId = 1;
constexpr int kPictureCodingExtensionId = 8;
// How far after a sequence header its extension is looked for: past both
// quantiser matrices (2 x 64 bytes).
constexpr int32_t kExtensionSearchLimit = 140;
constexpr int32_t kPictureExtensionWindow = 20;

struct FieldDuration {
  int64_t num;
  int64_t den;
};

// One field in units of 100 ns by frame_rate_code (Table 6-4). The forbidden
// code 0 is given the 25 Hz value; reserved codes 9 to 15 give 0.
constexpr FieldDuration kFieldDurations[16] = {
    {200000, 1}, {625625, 3}, {625000, 3}, {200000, 1}, {500500, 3}, {500000, 3},
    {100000, 1}, {250250, 3}, {250000, 3}, {0, 1},      {0, 1},      {0, 1},
    {0, 1},      {0, 1},      {0, 1},      {0, 1},
};

// Display aspect ratio by aspect_ratio_information (Table 6-3); the
// forbidden and reserved codes give 1:1.
void LookUpAspectRatio(int code, int32_t& x, int32_t& y) {
  switch (code) {
    case 2:
      x = 4, y = 3;
      break;
    case 3:
      x = 16, y = 9;
      break;
    case 4:
      x = 221, y = 100;
      break;
    default:
      x = 1, y = 1;
      break;
  }
}

bool StartCodeAt(const uint8_t* buffer, int64_t p, int32_t end, uint8_t code) {
  return p >= 0 && p + 3 < end && buffer[p] == 0 && buffer[p + 1] == 0 && buffer[p + 2] == 1 &&
         buffer[p + 3] == code;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t ParseSequenceHeader(const uint8_t* buffer, int32_t i, int32_t end, EsStreamState& stream) {
  auto at = [&](int64_t index) { return static_cast<int64_t>(ByteAt(buffer, index, end)); };
  // horizontal_size_value 12, vertical_size_value 12, aspect_ratio_information 4,
  // frame_rate_code 4, bit_rate_value 18, marker 1, vbv_buffer_size_value 10,
  // constrained_parameters_flag 1, load_intra_quantiser_matrix 1 ...
  int64_t width = (at(i + 4) << 4) | (at(i + 5) >> 4);
  int64_t height = ((at(i + 5) & 0x0F) << 8) | at(i + 6);
  const int aspectCode = static_cast<int>(at(i + 7) >> 4);
  const int frameRateCode = static_cast<int>(at(i + 7) & 0x0F);
  int64_t bitRateValue = (at(i + 8) << 10) | (at(i + 9) << 2) | (at(i + 10) >> 6);
  int32_t aspectX = 1;
  int32_t aspectY = 1;
  LookUpAspectRatio(aspectCode, aspectX, aspectY);
  int64_t durationNum = kFieldDurations[frameRateCode].num;
  int64_t durationDen = kFieldDurations[frameRateCode].den;

  // The matrices are not skipped: the search steps over them byte by byte.
  int64_t flagsByte = i + 11;
  if (at(flagsByte) & 0x02) ++flagsByte;  // load_intra_quantiser_matrix
  int64_t p = i + 12 + (flagsByte - (i + 11));
  if (at(flagsByte) & 0x01) ++p;  // load_non_intra_quantiser_matrix
  const int64_t searchLast = static_cast<int64_t>(i) + kExtensionSearchLimit;
  bool found = false;
  bool otherStartCode = false;  // MPEG-1 syntax: no sequence extension follows
  for (; p <= searchLast && p < end; ++p) {
    if (StartCodeAt(buffer, p, end, kExtensionStartCode)) {
      found = true;
      break;
    }
    // Quantiser matrix entries are never 0, so a prefix here is a start code.
    otherStartCode = otherStartCode ||
                     (p + 3 < end && buffer[p] == 0 && buffer[p + 1] == 0 && buffer[p + 2] == 1);
  }
  int32_t profile = 0;
  int32_t level = 0;
  if (found && (at(p + 4) >> 4) == kSequenceExtensionId) {
    // extension_start_code_identifier 4, profile_and_level_indication 8,
    // progressive_sequence 1, chroma_format 2, horizontal_size_extension 2,
    // vertical_size_extension 2, bit_rate_extension 12, marker 1,
    // vbv_buffer_size_extension 8, low_delay 1, frame_rate_extension_n 2,
    // frame_rate_extension_d 5
    profile = static_cast<int32_t>(at(p + 4) & 0x07);
    level = static_cast<int32_t>(at(p + 5) >> 4);
    const int64_t extensionN = (at(p + 9) >> 5) & 0x03;
    const int64_t extensionD = at(p + 9) & 0x1F;
    if (extensionN != 0) {
      durationNum *= extensionD + 1;
      durationDen *= extensionN + 1;
    }
    if (at(p + 7) & 0x01) {
      width += (((at(p + 5) & 0x01) << 1) | (at(p + 6) >> 7)) << 12;
      height += ((at(p + 6) >> 5) & 0x03) << 12;
      bitRateValue += (((at(p + 6) & 0x1F) << 7) | (at(p + 7) >> 1)) << 18;
    }
  }
  // A header cut off by the end of the data (the first packet of a PES, say)
  // is read again from the whole PES later: never fill the record from it.
  const bool whole = static_cast<int64_t>(i) + 12 <= end &&
                     (found ? p + 10 <= end : otherStartCode || searchLast < end);
  if (!stream.analysed) stream.syncFound = true;
  if (!stream.analysed && whole) {
    VideoInfo& video = stream.video;
    video.width = ClampToInt32(width);
    video.height = ClampToInt32(height);
    video.aspectX = aspectX;
    video.aspectY = aspectY;
    video.fieldDurationNum = durationNum;
    video.fieldDurationDen = durationDen;
    video.bitRate = ClampToInt32(bitRateValue * 400 / 1000);
    video.profile = profile;
    video.level = level;
    video.scanType = 0;
    VideoScratchEntry& scratch = stream.scratch;
    if (scratch.pictureSaved) {
      int32_t unused = 0;
      const int32_t savedLength =
          std::clamp<int32_t>(scratch.savedPictureLength, 0, sizeof(scratch.savedPicture));
      ParsePictureCodingExtension(scratch.savedPicture, 0, savedLength, stream, unused);
    }
    stream.analysed = true;
  }
  return ClampToInt32(p + 13 - i);
}

Result ParsePictureCodingExtension(const uint8_t* buffer, int32_t i, int32_t end,
                                   EsStreamState& stream, int32_t& skip) {
  int64_t e = static_cast<int64_t>(i) + 7;
  const int64_t last = static_cast<int64_t>(i) + 18;
  while (e <= last && !StartCodeAt(buffer, e, end, kExtensionStartCode)) ++e;
  if (e > last) {
    skip = 7;
    return kFail;
  }
  skip = static_cast<int32_t>(e - i + 8);
  // extension_start_code_identifier 4, f_code 16, intra_dc_precision 2,
  // picture_structure 2, top_field_first 1, ... repeat_first_field 1,
  // chroma_420_type 1, progressive_frame 1
  if ((ByteAt(buffer, e + 4, end) >> 4) != kPictureCodingExtensionId) return kOk;
  VideoScratchEntry& scratch = stream.scratch;
  if (scratch.pictureDone) return kOk;
  if (ByteAt(buffer, e + 8, end) & 0x80) {
    stream.video.scanType = 1;
  } else {
    stream.video.scanType = (ByteAt(buffer, e + 7, end) & 0x80) ? 2 : 3;
  }
  scratch.pictureDone = true;
  return kOk;
}

Result AnalyseMpeg2Video(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) {
  Result verdict = kFail;
  if (buffer == nullptr || start < 0) return verdict;
  for (int64_t i = start; i < end; ++i) {
    if (i + 3 >= end || buffer[i] != 0 || buffer[i + 1] != 0 || buffer[i + 2] != 1) continue;
    const int32_t position = static_cast<int32_t>(i);
    const uint8_t code = buffer[i + 3];
    if (code == kSequenceHeaderCode) {
      i += ParseSequenceHeader(buffer, position, end, stream);
    } else if (code == kUserDataStartCode && ByteAt(buffer, i + 4, end) == 'D' &&
               ByteAt(buffer, i + 5, end) == 'T' && ByteAt(buffer, i + 6, end) == 'G' &&
               ByteAt(buffer, i + 7, end) == '1') {
      // active_format_flag is bit 6 of the byte after the identifier.
      stream.video.activeFormat = (ByteAt(buffer, i + 8, end) & 0x40)
                                      ? static_cast<uint8_t>(ByteAt(buffer, i + 9, end) & 0x0F)
                                      : 0;
      i += 10;
    } else if (code == kPictureStartCode) {
      VideoScratchEntry& scratch = stream.scratch;
      if (stream.analysed) {
        int32_t skip = 0;
        if (ParsePictureCodingExtension(buffer, position, end, stream, skip) == kOk) {
          verdict = kOk;
        }
        i += skip;
      } else if (!scratch.pictureSaved) {
        bool extensionNear = false;
        for (int64_t p = i; p < i + kPictureExtensionWindow && !extensionNear; ++p) {
          extensionNear = StartCodeAt(buffer, p, end, kExtensionStartCode);
        }
        if (extensionNear) {
          const int32_t count =
              static_cast<int32_t>(std::min<int64_t>(sizeof(scratch.savedPicture), end - i));
          std::memcpy(scratch.savedPicture, buffer + i, static_cast<size_t>(count));
          scratch.savedPictureLength = count;
          scratch.pictureSaved = true;
          i += count;
        }
      }
    }
  }
  return verdict;
}

}  // namespace velmora::es
