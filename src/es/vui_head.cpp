/*
 * Reads the leading VUI fields strictly in bitstream order, keeping only the sample aspect ratio
 * and stepping over the rest so that the caller's reader ends at the field that follows.
 */
#include "es/vui_head.h"

#include "es/sar_table.h"

namespace velmora::es {

void ReadVuiHead(BitPosition& bits, int32_t& sarWidth, int32_t& sarHeight) {
  if (bits.ReadBit()) {  // aspect_ratio_info_present_flag
    const uint32_t aspectRatioIdc = bits.ReadBits(8);
    if (aspectRatioIdc == kExtendedSar) {
      sarWidth = static_cast<int32_t>(bits.ReadBits(16));
      sarHeight = static_cast<int32_t>(bits.ReadBits(16));
    } else {
      // The answer can be dropped, since a failed lookup leaves both values as they were.
      LookUpSampleAspectRatio(aspectRatioIdc, sarWidth, sarHeight);
    }
  }
  if (bits.ReadBit()) bits.SkipBits(1);        // overscan_info_present_flag, overscan_appropriate
  if (bits.ReadBit()) {                        // video_signal_type_present_flag
    bits.SkipBits(3 + 1);                      // video_format, video_full_range_flag
    if (bits.ReadBit()) bits.SkipBits(3 * 8);  // colour_description_present_flag
  }
  if (bits.ReadBit()) {  // chroma_loc_info_present_flag
    // These codes vary in length, so they must be decoded to be passed.
    bits.ReadUe();
    bits.ReadUe();
  }
}

}  // namespace velmora::es
