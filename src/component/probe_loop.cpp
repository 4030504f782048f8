#include "component/probe_loop.h"

#include "component/packet_source.h"

namespace velmora::component {

HRESULT RunProbe(IProbeSource& source, ts::CTsParser& parser) {
  HRESULT result = S_OK;
  if (!source.BeginProbe(parser, result)) return result;
  if (parser.analysisDone()) return source.FinishProbe(parser, S_OK);  // an earlier Analyze
  for (;;) {
    ProbeRun run{};
    const RunStatus status = source.NextProbeRun(run);
    if (status == RunStatus::kNothing) return E_VELMORA_TIMEOUT;  // the host asks again
    if (status == RunStatus::kStopped) return E_ABORT;
    if (status == RunStatus::kRun) {
      if (run.gapBefore) parser.MarkGap();
      const bool framed = run.datagram ? parser.ProbeDatagram(run.data, run.length)
                                       : parser.Probe(run.data, run.length);
      if (!framed) return source.FinishProbe(parser, E_VELMORA_NOSYNC);
      if (parser.analysisDone()) return source.FinishProbe(parser, S_OK);
      continue;
    }
    // The end of the data: pending payloads, the SDT wait and tables that
    // never passed their CRC_32 are settled. A PAT or PMT taken that way
    // names PIDs not read yet, so the source reads its data again if it can.
    if (!source.ProbedAny()) return source.FinishProbe(parser, E_FAIL);
    const bool readAgain = parser.EndProbe();
    if (parser.analysisDone()) return source.FinishProbe(parser, S_OK);
    if (!readAgain || !source.ProbeAgain()) return source.FinishProbe(parser, E_VELMORA_INCOMPLETE);
  }
}

}  // namespace velmora::component

namespace velmora::component {

HRESULT IPacketSource::Analyze(ts::CTsParser& parser) { return RunProbe(*this, parser); }

}  // namespace velmora::component
