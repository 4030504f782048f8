// IProbeSource: a source's side of the one probe loop (probe_loop.h). It
// hands runs of bytes in the order it wants them probed (data, length, a
// datagram's boundary, a gap before) and says when the data of this reading
// ended or when it has nothing yet.
#ifndef VELMORA_COMPONENT_PROBE_SOURCE_H
#define VELMORA_COMPONENT_PROBE_SOURCE_H

#include <cstdint>

#include "ts/ts_parser.h"
#include "velmora/velmora.h"

namespace velmora::component {

// One run of bytes for the probe.
struct ProbeRun {
  const uint8_t* data;
  int32_t length;
  bool datagram;   // one whole datagram of a source that keeps their boundaries
  bool gapBefore;  // the run does not continue the last one
};

enum class RunStatus : int32_t {
  kRun,      // a run was handed
  kEnd,      // the data of this reading ended (or its data limit was reached)
  kNothing,  // nothing yet: Analyze answers E_VELMORA_TIMEOUT and goes on later
  kStopped,  // the source was stopped: the probe ends unsettled
};

class IProbeSource {
 public:
  virtual ~IProbeSource() = default;

  // Prepares the reading (the first packet's place); false ends the probe
  // with result.
  virtual bool BeginProbe(ts::CTsParser& parser, HRESULT& result) {
    (void)parser;
    (void)result;
    return true;
  }
  virtual RunStatus NextProbeRun(ProbeRun& run) {
    (void)run;
    return RunStatus::kEnd;
  }
  // Whether the probe has anything to settle at the end of the data.
  virtual bool ProbedAny() const { return false; }
  // The parser asks for more after the end of the data: true when the
  // source starts a new reading (a file from its start, a live source for
  // another while).
  virtual bool ProbeAgain() { return false; }
  // The probe ended with result (diagnostics, the framing for retrieval);
  // answers what the probe answers.
  virtual HRESULT FinishProbe(ts::CTsParser& parser, HRESULT result) {
    (void)parser;
    return result;
  }
};

}  // namespace velmora::component

#endif
