// The default CLUTs of ETSI EN 300 743, 10.1 to 10.3, used when a region's
// CLUT was never defined.
#ifndef VELMORA_DVBSUB_DEFAULT_CLUTS_H
#define VELMORA_DVBSUB_DEFAULT_CLUTS_H

#include "dvbsub/subtitle_types.h"

namespace velmora::dvbsub {

struct DefaultCluts {
  DefaultCluts();
  // The default CLUT for a region depth (1, 2, 3); nullptr for other depths.
  const ClutRecord* ForDepth(uint8_t depth) const;

  ClutRecord clut4;
  ClutRecord clut16;
  ClutRecord clut256;
};

}  // namespace velmora::dvbsub

#endif
