// The default CLUTs of ETSI EN 300 743, 10.1 to 10.3: the tables a CLUT
// starts as, and those of a region whose CLUT was never defined.
#ifndef VELMORA_DVBSUB_DEFAULT_CLUTS_H
#define VELMORA_DVBSUB_DEFAULT_CLUTS_H

#include "dvbsub/subtitle_types.h"

namespace velmora::dvbsub {

struct DefaultCluts {
  DefaultCluts();

  ClutRecord tables;  // the 4-, 16- and 256-entry defaults
};

}  // namespace velmora::dvbsub

#endif
