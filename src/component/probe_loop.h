// The one probe loop of every source (a file, the host's stream and a test's
// fake in the host's call, a network source on its own thread): the source
// hands runs of bytes in the order it wants them probed and says when its
// data ends or when it has nothing yet; the loop feeds the parser, settles
// the probe at the end of the data (EndProbe) and has the source read again
// when the parser asks.
#ifndef VELMORA_COMPONENT_PROBE_LOOP_H
#define VELMORA_COMPONENT_PROBE_LOOP_H

#include "component/probe_source.h"
#include "ts/ts_parser.h"
#include "velmora/velmora.h"

namespace velmora::component {

// Runs the probe of source into parser: the result of Analyze.
HRESULT RunProbe(IProbeSource& source, ts::CTsParser& parser);

}  // namespace velmora::component

#endif
