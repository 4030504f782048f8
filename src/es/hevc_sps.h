// HEVC sequence parameter set, read as far as its VUI timing
// (ITU-T H.265, 7.3.2.2.1, 7.3.3, 7.3.7, E.2.1).
#ifndef VELMORA_ES_HEVC_SPS_H
#define VELMORA_ES_HEVC_SPS_H

#include <cstdint>

#include "es/bit_position.h"
#include "es/stream_properties.h"

namespace velmora::es {

// Capacity of the delta-count table: more short-term sets end the parse.
inline constexpr uint32_t kMaxShortTermRefPicSets = 65;

// Parses the SPS NAL unit nal[0, length) (emulation prevention removed; the
// 2-byte NAL header first). A parse that reaches the VUI fills the video
// properties of a stream that is not yet analysed, marks it analysed and
// answers true; false when it stopped at a limit (sps_seq_parameter_set_id
// 16 or more, a zero picture size, too many or unreadable short-term sets).
//
// The scan type of an HEVC stream (HevcScanType): 1 progressive, 2 interlaced,
// 0 unknown.
bool ParseHevcSps(const uint8_t* nal, int32_t length, EsStreamState& stream);

// general_progressive_source_flag and general_interlaced_source_flag.
struct HevcSourceScan {
  bool progressive = false;
  bool interlaced = false;
};

// profile_tier_level(1, maxSubLayersMinus1): general profile and level go
// to a stream that is not yet analysed; the source flags to source.
void ParseProfileTierLevel(BitPosition& bits, uint32_t maxSubLayersMinus1, EsStreamState& stream,
                           HevcSourceScan& source);

// st_ref_pic_set(index) of count sets; deltaCounts[k] holds NumDeltaPocs of
// the sets before index, and receives the count of this one. Answers false
// when the set refers to a set that does not exist or runs past the unit.
bool ParseShortTermRefPicSet(BitPosition& bits, uint32_t index, uint32_t count,
                             uint32_t (&deltaCounts)[kMaxShortTermRefPicSets]);

// vui_parameters() up to vui_hrd_parameters_present_flag: aspect ratio and
// tick duration go to a stream that is not yet analysed. Answers
// field_seq_flag.
bool ParseHevcVui(BitPosition& bits, EsStreamState& stream);

// The scan type for BDN and players: 2 (interlaced) when each picture is a
// field (field_seq_flag), else as the source flags have it (H.265 7.4.4: 1
// progressive when only general_progressive_source_flag is set, 2 when only
// general_interlaced_source_flag is), else 0: with both or neither set each
// picture's pic_timing SEI tells, which the analysis does not wait for.
int16_t HevcScanType(const HevcSourceScan& source, bool fieldSeq);

}  // namespace velmora::es

#endif
