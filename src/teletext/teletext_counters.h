// Counts of what a teletext decoder met and mended or passed over.
#ifndef VELMORA_TELETEXT_TELETEXT_COUNTERS_H
#define VELMORA_TELETEXT_TELETEXT_COUNTERS_H

#include <cstdint>

namespace velmora::teletext {

struct TeletextCounters {
  uint32_t dataFields = 0;
  uint32_t notTeletext = 0;     // data_identifier outside 0x10-0x1F
  uint32_t malformedUnits = 0;  // cut short, wrong length or framing code
  uint32_t packets = 0;
  uint32_t hammingCorrected = 0;   // single bit errors mended
  uint32_t hammingFailed = 0;      // codes beyond repair (their packet or field passed over)
  uint32_t parityFailed = 0;       // characters shown as U+FFFD
  uint32_t packetsPassedOver = 0;  // packets 27, 30, 31 and those of no page in reception
  uint32_t pagesCompleted = 0;
  uint32_t pagesRestarted = 0;  // a page's header sent again before the page ended
  uint32_t storeReplaced = 0;   // a kept page displaced by another
  uint32_t cuesDropped = 0;     // the cue queue was full
  uint32_t cuesTruncated = 0;   // more text than a cue holds
  uint32_t pagesNotListed = 0;  // subtitle pages ended while the page table was full
};

}  // namespace velmora::teletext

#endif
