// Sample aspect ratios of Table E-1 (ITU-T H.264, E.2.1; ITU-T H.265, E.3.1).
#ifndef VELMORA_ES_SAR_TABLE_H
#define VELMORA_ES_SAR_TABLE_H

#include <cstdint>

namespace velmora::es {

inline constexpr uint32_t kExtendedSar = 255;

// Writes sar_width:sar_height for aspect_ratio_idc 1 to 16 and answers true;
// any other code (0 unspecified, 17 to 254 reserved, 255 Extended_SAR) answers
// false and leaves x and y alone.
bool LookUpSampleAspectRatio(uint32_t aspectRatioIdc, int32_t& x, int32_t& y);

}  // namespace velmora::es

#endif
