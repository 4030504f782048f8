/*
 * Walks an HEVC SPS from the profile to the VUI timing and turns it into picture size, aspect
 * ratio, tick duration and scan type. Nothing can be located without decoding what precedes it, so
 * the helpers mostly consume bits, and each must leave the reader exactly at the next field. The
 * short-term sets also share a table of counts, because a predicted set is as long as the set it
 * refers to dictates. The stream is marked analysed last, since the helpers store their results
 * only while it is not.
 */
#include "es/hevc_sps.h"

#include <algorithm>

#include "es/vui_head.h"

namespace velmora::es {

namespace {

constexpr uint32_t kMaxSpsId = 15;

// scaling_list_data() of 7.3.4; signed values are read as ue(v) (same length).
void SkipScalingListData(BitPosition& bits) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    // The largest size codes only matrices 0 and 3, hence the step of 3.
    for (int matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
      // A clear flag means the list is copied from another one, so a single value follows instead
      // of coefficients.
      if (bits.ReadBit() == 0) {  // scaling_list_pred_mode_flag
        bits.ReadUe();            // scaling_list_pred_matrix_id_delta
        continue;
      }
      // Gives 16 for sizeId 0 and 64 for the others, as larger matrices are coded as 8x8 and
      // upsampled.
      const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
      if (sizeId > 1) bits.ReadUe();                         // scaling_list_dc_coef_minus8
      for (int i = 0; i < coefficients; ++i) bits.ReadUe();  // scaling_list_delta_coef
    }
  }
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// The general part has a fixed layout, 88 bits of profile data and 8 of level. All of it is
// consumed even for an analysed stream, because the SPS fields after it depend on the position.
void ParseProfileTierLevel(BitPosition& bits, uint32_t maxSubLayersMinus1, EsStreamState& stream,
                           HevcSourceScan& source) {
  // general_profile_space 2, general_tier_flag 1, general_profile_idc 5,
  // general_profile_compatibility_flag[32], progressive_source 1,
  // interlaced_source 1, non_packed_constraint 1, frame_only_constraint 1,
  // 43 constraint / reserved bits, general_inbld_flag or reserved 1,
  // general_level_idc 8
  bits.SkipBits(2 + 1);
  const uint32_t profileIdc = bits.ReadBits(5);
  bits.SkipBits(32);
  source.progressive = bits.ReadBit() == 1;
  source.interlaced = bits.ReadBit() == 1;
  bits.SkipBits(2 + 43 + 1);
  const uint32_t levelIdc = bits.ReadBits(8);
  // A 3-bit maxSubLayersMinus1 is at most 7, so it stays inside these arrays.
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = bits.ReadBit() == 1;
    levelPresent[i] = bits.ReadBit() == 1;
  }
  if (maxSubLayersMinus1 > 0) {
    // The flag pairs are padded to eight: with 2 sub-layers flagged, 6 pairs are skipped. With
    // none flagged there is no padding either.
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) bits.SkipBits(2);  // reserved_zero_2bits
  }
  // All flags come before the first sub-layer's data, so this needs a second loop.
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[i]) bits.SkipBits(88);
    if (levelPresent[i]) bits.SkipBits(8);
  }
  // Stored before the later checks of ParseHevcSps, so these two values stay even when it answers
  // false.
  if (!stream.analysed) {
    stream.video.profile = static_cast<int32_t>(profileIdc);
    stream.video.level = static_cast<int32_t>(levelIdc);
  }
}

bool ParseShortTermRefPicSet(BitPosition& bits, uint32_t index, uint32_t count,
                             uint32_t (&deltaCounts)[kMaxShortTermRefPicSets]) {
  if (index >= kMaxShortTermRefPicSets) return false;
  // Set 0 has no earlier set to predict from, so its flag is not coded and must not be read.
  const bool interPrediction = index > 0 && bits.ReadBit() == 1;
  if (interPrediction) {
    // delta_idx_minus1 is only coded for the set of a slice header (index ==
    // count); inside the SPS it is 0.
    const uint64_t deltaIdxMinus1 = index == count ? bits.ReadUe() : 0;
    bits.SkipBits(1);  // delta_rps_sign
    bits.ReadUe();     // abs_delta_rps_minus1
    // Keeps the reference at set 0 or later. Inside the SPS, index 3 refers to set 2; 64-bit
    // arithmetic keeps the largest code from wrapping.
    if (deltaIdxMinus1 + 1 > index) return false;
    const uint32_t refRpsIdx = index - static_cast<uint32_t>(deltaIdxMinus1 + 1);
    uint32_t deltas = 0;
    // The bound is inclusive because the reference set's own picture has an entry too: a count of
    // 4 means 5 rounds.
    for (uint64_t j = 0; j <= deltaCounts[refRpsIdx]; ++j) {
      const bool usedByCurrPic = bits.ReadBit() == 1;
      // The second flag is coded only when the first is 0, so the short circuit decides how many
      // bits are read.
      const bool useDelta = !usedByCurrPic && bits.ReadBit() == 1;
      // Also bounds the loop when the data ends early.
      if (bits.Failed()) return false;
      if (usedByCurrPic || useDelta) ++deltas;
    }
    deltaCounts[index] = deltas;
    return true;
  }
  // num_negative_pics, num_positive_pics; per picture delta_poc_minus1 ue and
  // used_by_curr_pic flag 1
  const uint32_t negative = bits.ReadUe();
  const uint32_t positive = bits.ReadUe();
  for (uint64_t k = 0; k < negative && !bits.Failed(); ++k) {
    bits.ReadUe();
    bits.SkipBits(1);
  }
  for (uint64_t k = 0; k < positive && !bits.Failed(); ++k) {
    bits.ReadUe();
    bits.SkipBits(1);
  }
  // A set that runs past the unit has counts no unit of this size can hold.
  if (bits.Failed()) return false;
  // A later set predicted from this one reads this count plus one entries. Each picture took at
  // least two bits, so a set that was read without failure has modest counts.
  deltaCounts[index] = negative + positive;
  return true;
}

bool ParseHevcVui(BitPosition& bits, EsStreamState& stream) {
  int32_t sarWidth = 1;
  int32_t sarHeight = 1;
  ReadVuiHead(bits, sarWidth, sarHeight);
  bits.SkipBits(1);  // neutral_chroma_indication_flag
  const bool fieldSeq = bits.ReadBit() == 1;
  bits.SkipBits(1);      // frame_field_info_present_flag
  if (bits.ReadBit()) {  // default_display_window_flag
    for (int k = 0; k < 4; ++k) bits.ReadUe();
  }
  uint32_t numUnitsInTick = 0;
  uint32_t timeScale = 0;
  if (bits.ReadBit()) {  // vui_timing_info_present_flag
    numUnitsInTick = bits.ReadBits(32);
    timeScale = bits.ReadBits(32);
    if (bits.ReadBit()) bits.ReadUe();  // vui_num_ticks_poc_diff_one_minus1
    bits.SkipBits(1);                   // vui_hrd_parameters_present_flag
  }
  // The bits are consumed and field_seq_flag is answered in either case; only the storing depends
  // on the state.
  if (stream.analysed) return fieldSeq;
  VideoInfo& video = stream.video;
  // Absent or zero timing leaves the duration as it was, which also avoids a zero denominator.
  if (numUnitsInTick != 0 && timeScale != 0) {
    video.fieldDurationNum = static_cast<int64_t>(numUnitsInTick) * 10000000;
    video.fieldDurationDen = timeScale;
  }
  video.aspectX = sarWidth;
  video.aspectY = sarHeight;
  return fieldSeq;
}

int16_t HevcScanType(const HevcSourceScan& source, bool fieldSeq) {
  if (fieldSeq) return 2;  // each picture is a field
  if (source.progressive && !source.interlaced) return 1;
  if (source.interlaced && !source.progressive) return 2;
  return 0;  // both or neither: pictures say it one by one, in SEI
}

bool ParseHevcSps(const uint8_t* nal, int32_t length, EsStreamState& stream) {
  // Starts after the 2-byte NAL header.
  BitPosition bits(nal, length, 2);
  // sps_video_parameter_set_id 4, sps_max_sub_layers_minus1 3,
  // sps_temporal_id_nesting_flag 1
  bits.SkipBits(4);
  const uint32_t maxSubLayersMinus1 = bits.ReadBits(3);
  bits.SkipBits(1);
  HevcSourceScan source;
  ParseProfileTierLevel(bits, maxSubLayersMinus1, stream, source);
  if (bits.ReadUe() > kMaxSpsId) return false;  // sps_seq_parameter_set_id
  const uint32_t chromaFormatIdc = bits.ReadUe();
  if (chromaFormatIdc == 3) bits.SkipBits(1);  // separate_colour_plane_flag
  // Sizes and window offsets are held in 64 bits so that the sums and doublings below cannot
  // overflow.
  const int64_t picWidth = bits.ReadUe();
  const int64_t picHeight = bits.ReadUe();
  if (picWidth == 0 || picHeight == 0) return false;
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  if (bits.ReadBit()) {  // conformance_window_flag
    left = bits.ReadUe();
    right = bits.ReadUe();
    top = bits.ReadUe();
    bottom = bits.ReadUe();
  }
  // Window offsets count chroma samples. In 4:2:0 a coded height of 1088 with a bottom offset of 4
  // gives 1088 - 2 * 4 = 1080.
  const int64_t subWidthC = (chromaFormatIdc == 1 || chromaFormatIdc == 2) ? 2 : 1;
  const int64_t subHeightC = chromaFormatIdc == 1 ? 2 : 1;
  const int64_t width = picWidth - subWidthC * (left + right);
  const int64_t height = picHeight - subHeightC * (top + bottom);

  bits.ReadUe();  // bit_depth_luma_minus8
  bits.ReadUe();  // bit_depth_chroma_minus8
  const uint64_t log2MaxPocLsbMinus4 = bits.ReadUe();
  const bool orderingInfoForAll = bits.ReadBit() == 1;
  // With the flag clear only one entry is coded, for the highest sub-layer: a maximum of 2 means 1
  // round instead of 3.
  for (uint32_t i = orderingInfoForAll ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    bits.ReadUe();  // sps_max_dec_pic_buffering_minus1
    bits.ReadUe();  // sps_max_num_reorder_pics
    bits.ReadUe();  // sps_max_latency_increase_plus1
  }
  // log2_min_luma_coding_block_size_minus3 ... max_transform_hierarchy_depth_intra
  for (int k = 0; k < 6; ++k) bits.ReadUe();
  // The second flag exists only when the first is set, so the order and the short circuit matter.
  if (bits.ReadBit() && bits.ReadBit())
    SkipScalingListData(bits);  // scaling_list_enabled, _present
  bits.SkipBits(2);             // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (bits.ReadBit()) {         // pcm_enabled_flag
    bits.SkipBits(4 + 4);       // pcm sample bit depths
    bits.ReadUe();
    bits.ReadUe();
    bits.SkipBits(1);  // pcm_loop_filter_disabled_flag
  }
  const uint32_t shortTermSets = bits.ReadUe();
  // Checked before the loop because the count indexes the fixed table.
  if (shortTermSets > kMaxShortTermRefPicSets) return false;
  uint32_t deltaCounts[kMaxShortTermRefPicSets] = {};
  // Sets are parsed in ascending order, so that each finds the counts of those before it.
  for (uint32_t i = 0; i < shortTermSets; ++i) {
    if (!ParseShortTermRefPicSet(bits, i, shortTermSets, deltaCounts)) return false;
  }
  if (bits.ReadBit()) {  // long_term_ref_pics_present_flag
    const uint32_t longTermPics = bits.ReadUe();
    for (uint64_t i = 0; i < longTermPics && !bits.Failed(); ++i) {
      // The picture order count takes log2MaxPocLsbMinus4 + 4 bits and the flag one more: a coded
      // 4 makes 9 bits per entry.
      bits.SkipBits(log2MaxPocLsbMinus4 + 4 + 1);  // lt_ref_pic_poc_lsb_sps, used_by_curr_pic
    }
  }
  bits.SkipBits(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  // vui_parameters_present_flag
  const bool fieldSeq = bits.ReadBit() == 1 && ParseHevcVui(bits, stream);
  if (!stream.analysed) {
    VideoInfo& video = stream.video;
    stream.syncFound = true;
    video.width = ClampToInt32(width);
    video.height = ClampToInt32(height);
    // Without a VUI nothing has set the ratio, and a ratio term of 0 becomes 1.
    if (video.aspectX == 0) video.aspectX = 1;
    if (video.aspectY == 0) video.aspectY = 1;
    video.bitRate = 0;
    video.scanType = HevcScanType(source, fieldSeq);
    // Set only now: ParseHevcVui would have dropped its aspect ratio and timing had it been set
    // earlier.
    stream.analysed = true;
  }
  // Also the answer for a stream analysed before, whose properties are left as they were.
  return true;
}

}  // namespace velmora::es
