// The one probe loop of the sources whose analysis runs in the host's call
// (a file, the host's stream, a test's fake): the source hands runs of bytes
// in the order it wants them probed and says when its data ends or when it
// has nothing yet; the loop feeds the parser, settles the probe at the end of
// the data (EndProbe) and has the source read again when the parser asks.
#ifndef VELMORA_COMPONENT_PROBE_LOOP_H
#define VELMORA_COMPONENT_PROBE_LOOP_H

#include "ts/ts_parser.h"
#include "velmora/velmora.h"

namespace velmora::component {

class IPacketSource;

// Runs the probe of source into parser: the result of Analyze.
HRESULT RunProbe(IPacketSource& source, ts::CTsParser& parser);

}  // namespace velmora::component

#endif
