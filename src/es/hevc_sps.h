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
// The scan type of an HEVC stream is always 0 (unknown): the interlaced and
// progressive source flags of the profile_tier_level describe the source,
// not the coding, and fit none of the scan-type codes.
bool ParseHevcSps(const uint8_t* nal, int32_t length, EsStreamState& stream);

// profile_tier_level(1, maxSubLayersMinus1): general profile and level go
// to a stream that is not yet analysed.
void ParseProfileTierLevel(BitPosition& bits, uint32_t maxSubLayersMinus1, EsStreamState& stream);

// st_ref_pic_set(index) of count sets; deltaCounts[k] holds NumDeltaPocs of
// the sets before index, and receives the count of this one. Answers false
// when the set refers to a set that does not exist or runs past the unit.
bool ParseShortTermRefPicSet(BitPosition& bits, uint32_t index, uint32_t count,
                             uint32_t (&deltaCounts)[kMaxShortTermRefPicSets]);

// vui_parameters() up to vui_hrd_parameters_present_flag: aspect ratio and
// tick duration go to a stream that is not yet analysed.
void ParseHevcVui(BitPosition& bits, EsStreamState& stream);

}  // namespace velmora::es

#endif
