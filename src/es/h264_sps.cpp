/*
 * Decodes an SPS in one forward pass over a bit reader. Most fields have variable length or depend
 * on earlier flags, so even unwanted ones must be read in order to reach the picture size and the
 * VUI. ParseH264Sps first stores the HRD widths and flags in the scratch entry, then fills the
 * video record, then replays a pic_timing payload saved by the SEI parser. The analysis ends there
 * unless a pic_struct is still expected, in which case ParsePicTiming ends it.
 */
#include "es/h264_sps.h"

#include <algorithm>

#include "es/bit_position.h"
#include "es/h264_sei.h"
#include "es/vui_head.h"

namespace velmora::es {

namespace {

// Field widths in bits: 1 to 32 once read, 0 when the SPS has no HRD.
struct HrdLengths {
  uint8_t cpbRemovalDelay = 0;
  uint8_t dpbOutputDelay = 0;
};

// The defaults stand for an SPS without VUI: square samples, no timing, no HRD and no pic_struct.
struct VuiFacts {
  int32_t sarWidth = 1;
  int32_t sarHeight = 1;
  bool timingPresent = false;
  uint32_t numUnitsInTick = 0;
  uint32_t timeScale = 0;
  bool nalHrd = false;
  bool vclHrd = false;
  bool picStructPresent = false;
  HrdLengths lengths;
};

// Profiles whose SPS carries the chroma format, bit depths and scaling lists. A wrong answer here
// shifts every field that follows.
bool HasChromaSyntax(uint32_t profileIdc) {
  switch (profileIdc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
      return true;
    default:
      return false;
  }
}

// scaling_list() of 7.3.2.1.1.1; the values are not kept.
void SkipScalingList(BitPosition& bits, int size) {
  int64_t lastScale = 8;
  int64_t nextScale = 8;
  for (int j = 0; j < size; ++j) {
    // A scale of 0 ends the coded deltas, so the remaining rounds read nothing.
    if (nextScale != 0) {
      const int64_t k = bits.ReadUe();
      // Codes alternate in sign: k = 3 gives +2 and k = 4 gives -2, so a scale of 8 becomes 10 or
      // 6.
      const int64_t deltaScale = (k & 1) ? (k + 1) / 2 : -(k / 2);  // se(v)
      // Adding 256 before the second remainder keeps the result in 0 to 255, as C++ remainders
      // take the sign of the dividend.
      nextScale = ((lastScale + deltaScale) % 256 + 256) % 256;
    }
    lastScale = nextScale == 0 ? lastScale : nextScale;
  }
}

// hrd_parameters() of E.1.2.
HrdLengths ReadHrdParameters(BitPosition& bits) {
  const uint32_t cpbCntMinus1 = bits.ReadUe();
  bits.SkipBits(4 + 4);  // bit_rate_scale, cpb_size_scale
  // The 64-bit counter lets the inclusive bound end even at the largest 32-bit count, and Failed()
  // stops a count the data cannot back.
  for (uint64_t i = 0; i <= cpbCntMinus1 && !bits.Failed(); ++i) {
    bits.ReadUe();   // bit_rate_value_minus1
    bits.ReadUe();   // cpb_size_value_minus1
    bits.ReadBit();  // cbr_flag
  }
  // initial_cpb_removal_delay_length_minus1 5, cpb_removal_delay_length_minus1 5,
  // dpb_output_delay_length_minus1 5, time_offset_length 5
  bits.SkipBits(5);
  HrdLengths lengths;
  // The syntax stores the width minus 1: a coded 23 means 24 bits.
  lengths.cpbRemovalDelay = static_cast<uint8_t>(bits.ReadBits(5) + 1);
  lengths.dpbOutputDelay = static_cast<uint8_t>(bits.ReadBits(5) + 1);
  bits.SkipBits(5);
  return lengths;
}

VuiFacts ReadVui(BitPosition& bits) {
  VuiFacts vui;
  ReadVuiHead(bits, vui.sarWidth, vui.sarHeight);
  vui.timingPresent = bits.ReadBit() == 1;
  if (vui.timingPresent) {
    vui.numUnitsInTick = bits.ReadBits(32);
    vui.timeScale = bits.ReadBits(32);
    bits.SkipBits(1);  // fixed_frame_rate_flag
  }
  vui.nalHrd = bits.ReadBit() == 1;
  if (vui.nalHrd) vui.lengths = ReadHrdParameters(bits);
  vui.vclHrd = bits.ReadBit() == 1;
  if (vui.vclHrd) {
    // Both sets carry the same delay lengths; the NAL set's are kept.
    const HrdLengths vclLengths = ReadHrdParameters(bits);
    if (!vui.nalHrd) vui.lengths = vclLengths;
  }
  // This flag is coded only when at least one HRD set is present; skipping it otherwise would
  // misplace picStructPresent.
  if (vui.nalHrd || vui.vclHrd) bits.SkipBits(1);  // low_delay_hrd_flag
  vui.picStructPresent = bits.ReadBit() == 1;
  // bitstream_restriction_flag and what follows it are never needed.
  return vui;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t ParseH264Sps(const uint8_t* nal, int32_t length, EsStreamState& stream) {
  BitPosition bits(nal, length, 1);
  // profile_idc 8, constraint_set flags and reserved 8, level_idc 8,
  // seq_parameter_set_id ue
  const uint32_t profileIdc = bits.ReadBits(8);
  bits.SkipBits(8);
  const uint32_t levelIdc = bits.ReadBits(8);
  bits.ReadUe();
  // Profiles without chroma syntax are 4:2:0, which is format 1.
  uint32_t chromaFormatIdc = 1;
  bool separateColourPlane = false;
  if (HasChromaSyntax(profileIdc)) {
    chromaFormatIdc = bits.ReadUe();
    if (chromaFormatIdc == 3) separateColourPlane = bits.ReadBit() == 1;
    bits.ReadUe();         // bit_depth_luma_minus8
    bits.ReadUe();         // bit_depth_chroma_minus8
    bits.SkipBits(1);      // qpprime_y_zero_transform_bypass_flag
    if (bits.ReadBit()) {  // seq_scaling_matrix_present_flag
      // The first six lists are 4x4 with 16 entries, the rest 8x8 with 64; 4:4:4 has four more of
      // the latter.
      const int lists = chromaFormatIdc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (bits.ReadBit()) SkipScalingList(bits, i < 6 ? 16 : 64);
      }
    }
  }
  // Separately coded planes are cropped like monochrome, in single samples.
  const uint32_t chromaArrayType = separateColourPlane ? 0 : chromaFormatIdc;

  bits.ReadUe();  // log2_max_frame_num_minus4
  const uint32_t picOrderCntType = bits.ReadUe();
  if (picOrderCntType == 0) {
    bits.ReadUe();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (picOrderCntType == 1) {
    bits.SkipBits(1);  // delta_pic_order_always_zero_flag
    bits.ReadUe();     // offset_for_non_ref_pic se(v)
    bits.ReadUe();     // offset_for_top_to_bottom_field se(v)
    const uint32_t cycle = bits.ReadUe();
    for (uint64_t i = 0; i < cycle && !bits.Failed(); ++i) bits.ReadUe();
  }
  bits.ReadUe();     // max_num_ref_frames
  bits.SkipBits(1);  // gaps_in_frame_num_value_allowed_flag
  // Widened before adding 1, so the largest coded value does not wrap to 0.
  const int64_t widthInMbs = static_cast<int64_t>(bits.ReadUe()) + 1;
  const int64_t heightInMapUnits = static_cast<int64_t>(bits.ReadUe()) + 1;
  const int64_t frameMbsOnly = bits.ReadBit();
  if (frameMbsOnly == 0) bits.SkipBits(1);  // mb_adaptive_frame_field_flag
  bits.SkipBits(1);                         // direct_8x8_inference_flag
  int64_t width = widthInMbs * 16;
  // Without frame_mbs_only a map unit spans two macroblock rows: 34 units give 34 * 2 * 16 = 1088
  // lines, as do 68 units with the flag set.
  int64_t height = heightInMapUnits * (2 - frameMbsOnly) * 16;
  if (bits.ReadBit()) {  // frame_cropping_flag
    const int64_t left = bits.ReadUe();
    const int64_t right = bits.ReadUe();
    const int64_t top = bits.ReadUe();
    const int64_t bottom = bits.ReadUe();
    static constexpr int64_t kCropUnitX[4] = {1, 2, 2, 1};
    static constexpr int64_t kCropUnitY[4] = {1, 2, 1, 1};
    // A chroma type outside the tables is treated as 4:2:0.
    const uint32_t type = chromaArrayType < 4 ? chromaArrayType : 1;
    width -= (left + right) * kCropUnitX[type];
    // For 4:2:0 frames a bottom offset of 4 removes 4 * 2 * 1 = 8 lines, turning 1088 into 1080.
    height -= (top + bottom) * kCropUnitY[type] * (2 - frameMbsOnly);
  }
  VuiFacts vui;
  if (bits.ReadBit()) vui = ReadVui(bits);  // vui_parameters_present_flag

  VideoScratchEntry& scratch = stream.scratch;
  // Only the first SPS sets these facts. They must be in place before the replay below, since
  // ParsePicTiming returns at once while spsParsed is false.
  if (!scratch.spsParsed) {
    scratch.nalHrdPresent = vui.nalHrd;
    scratch.vclHrdPresent = vui.vclHrd;
    scratch.picStructPresentFlag = vui.picStructPresent;
    scratch.cpbRemovalDelayLength = vui.lengths.cpbRemovalDelay;
    scratch.dpbOutputDelayLength = vui.lengths.dpbOutputDelay;
    scratch.picStructPresent = vui.picStructPresent;
    scratch.spsParsed = true;
  }
  if (!stream.analysed) {
    VideoInfo& video = stream.video;
    stream.syncFound = true;
    video.width = ClampToInt32(width);
    video.height = ClampToInt32(height);
    video.profile = static_cast<int32_t>(profileIdc);
    video.level = static_cast<int32_t>(levelIdc);
    video.aspectX = vui.sarWidth;
    video.aspectY = vui.sarHeight;
    // Missing or zero timing leaves the earlier duration untouched. Otherwise the unit is 100 ns:
    // 1 tick at a time scale of 50 gives 10000000 / 50 = 200000, or 20 ms.
    if (vui.timingPresent && vui.numUnitsInTick != 0 && vui.timeScale != 0) {
      video.fieldDurationNum = static_cast<int64_t>(vui.numUnitsInTick) * 10000000;
      video.fieldDurationDen = vui.timeScale;
    }
    video.bitRate = 0;
    // Reset before the replay, which may store the real value.
    video.scanType = 0;
    if (scratch.picTimingSaved) {
      const int32_t savedLength =
          std::clamp<int32_t>(scratch.savedPicTimingSize, 0, sizeof(scratch.savedPicTiming));
      ParsePicTiming(scratch.savedPicTiming, savedLength, stream);
    }
    // When a pic_struct is promised but not yet seen, the stream stays open and a later pic_timing
    // message completes it.
    if (!scratch.picStructPresent || scratch.picStructFound) stream.analysed = true;
  }
  // A partly read byte counts as consumed.
  return bits.ByteIndex() + (bits.BitIndex() != 0 ? 1 : 0);
}

}  // namespace velmora::es
