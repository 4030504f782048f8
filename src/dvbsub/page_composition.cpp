// Page composition segment (ETSI EN 300 743, 7.2.2).
#include "dvbsub/subtitle_decoder.h"

namespace velmora::dvbsub {
namespace {

constexpr uint8_t kPageStateAcquisitionPoint = 1;
constexpr uint8_t kPageStateModeChange = 2;

}  // namespace

uint8_t CSubtitleDecoder::HandlePageComposition(const uint8_t* data, int32_t length,
                                                uint8_t* pageTimeout) {
  if (length < 2) return 0;
  // page_time_out 8, page_version_number 4, page_state 2, reserved 2
  PageState next;
  next.timeOut = data[0];
  next.version = static_cast<uint8_t>(data[1] >> 4);
  next.state = static_cast<uint8_t>((data[1] >> 2) & 0x3);
  *pageTimeout = next.timeOut;

  // Per region: region_id 8, reserved 8, region_horizontal_address 16,
  // region_vertical_address 16. Only whole entries count.
  int n = 0;
  for (int32_t offset = 2; n < kMaxPageRegions && offset + 6 <= length; offset += 6, ++n) {
    PageRegion& entry = next.regions[n];
    entry.regionId = data[offset];
    entry.horizontalAddress = static_cast<uint16_t>((data[offset + 2] << 8) | data[offset + 3]);
    entry.verticalAddress = static_cast<uint16_t>((data[offset + 4] << 8) | data[offset + 5]);
  }
  next.regionCount = static_cast<uint8_t>(n);

  // An acquisition point or mode change starts an epoch (ETSI EN 300 743,
  // 5.1 and 7.2.2). The CLUTs that follow are taken whatever their version,
  // as some encoders number every definition 0. The regions and CLUTs of the
  // last epoch are gone, unless the page is the last one sent again with its
  // version (several in one display set): a second start would lose what
  // the first one's objects drew.
  const bool epoch = next.state == kPageStateAcquisitionPoint || next.state == kPageStateModeChange;
  if (epoch) clutDefinedInEpoch_.fill(false);
  if (epoch && !(pageSeen_ && next.version == page_.version)) {
    ReleaseRegions();
    ReleaseCluts();
  }

  // Compared with the previous page, so that a repeated page keeps its image.
  bool changed = n == 0 || n != page_.regionCount || next.state == kPageStateModeChange;
  for (int k = 0; !changed && k < n; ++k) changed = next.regions[k] != page_.regions[k];
  page_ = next;
  pageSeen_ = true;
  // Only the regions this page lists are shown.
  composeNeeded_ = true;
  return changed ? PageChanged : PageUnchanged;
}

}  // namespace velmora::dvbsub
