// Display definition segment (ETSI EN 300 743, 7.2.1).
#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {

void CSubtitleDecoder::HandleDisplayDefinition(const uint8_t* data, int32_t length) {
  if (length < 5) return;
  // dds_version_number 4, display_window_flag 1, reserved 3,
  // display_width 16, display_height 16, then when the window flag is set
  // display_window_horizontal_position_minimum/maximum 16 each and
  // display_window_vertical_position_minimum/maximum 16 each.
  const auto word = [data](int32_t offset) { return (data[offset] << 8) | data[offset + 1]; };
  const bool window = (data[0] & 0x08) != 0;
  if (window && length < 13) return;
  geometry_.displayWidth = word(1) + 1;
  geometry_.displayHeight = word(3) + 1;
  if (window) {
    geometry_.windowHorizontalMin = word(5) + 1;
    geometry_.windowHorizontalMax = word(7) + 1;
    geometry_.windowVerticalMin = word(9) + 1;
    geometry_.windowVerticalMax = word(11) + 1;
    geometry_.windowFlag = true;
  }
  displayDefinitionSeen_ = true;
  canvas_.ApplyDisplayDefinition(geometry_);
  composeNeeded_ = true;
}

}  // namespace velmora::dvbsub
