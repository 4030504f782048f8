// IPacketSource: where a session's transport packets come from. A file, the
// host's stream, a network source or a test fake: each hands its bytes to
// the probe (the one probe loop, probe_loop.h, except a network source's,
// whose probe runs on its own thread) and then yields whole packets, cut by
// a packet framer of the parser's framing, to the one retrieval path of the
// session.
#ifndef VELMORA_COMPONENT_PACKET_SOURCE_H
#define VELMORA_COMPONENT_PACKET_SOURCE_H

#include <cstdint>

#include "component/probe_source.h"
#include "ts/ts_parser.h"
#include "velmora/velmora.h"

namespace velmora::component {

enum class PacketStatus : int32_t {
  kPacket,   // a packet was yielded
  kEnd,      // the source has no more packets (file end, or nothing to read)
  kNothing,  // a live source received nothing within the wait
};

// Packets that follow each other: count of them, stride bytes apart from
// first (188 readable bytes each), with the losses of sync and the gap
// before the first (none come between them).
struct PacketRun {
  const uint8_t* first;
  int32_t count;
  int32_t stride;
  int32_t syncLossesBefore;
  bool gapBefore;
};

class IPacketSource : public IProbeSource {
 public:
  ~IPacketSource() override = default;

  // Brings the parser's catalogue into being: answers S_OK when the probe
  // completed, else why not (the codes of Analyze). RunProbe unless the
  // source probes otherwise.
  virtual HRESULT Analyze(ts::CTsParser& parser);

  // The next whole transport packet: 188 readable bytes at *packet, valid
  // until the next call. A live source waits at most waitMs for one.
  virtual PacketStatus NextPacket(const uint8_t** packet, uint32_t waitMs) = 0;
  // The packets from the next one on, as far as they follow each other,
  // valid until the next call: at least one, none of them taken yet. Advance
  // then takes the first count of them (at least one); the rest come again
  // from the next NextRun. A source without runs of its own answers one
  // packet at a time, taken by NextRun itself.
  virtual PacketStatus NextRun(PacketRun& run, uint32_t waitMs) {
    const PacketStatus status = NextPacket(&run.first, waitMs);
    run.count = 1;
    run.stride = 188;
    run.syncLossesBefore = syncLossesBefore_;
    run.gapBefore = gapBefore_;
    return status;
  }
  virtual void Advance(int32_t /*count*/) {}
  // Back to the first packet (a file); a live source ignores it.
  virtual void Rewind() = 0;
  // Whether Rewind goes back to the first packet.
  virtual bool Rewinds() const { return !IsLive(); }
  // Per mille of the source read; 0 for a source without an end.
  virtual int32_t Progress() const = 0;
  // A live source: the host selected a stream, retrieval may begin.
  virtual void StreamSelected() {}
  // What retrieval answers at kEnd: E_FAIL, or for a live source that failed
  // why (a Winsock or HTTP result), once, so that a host can tell an end from
  // a loss; E_FAIL on every later call.
  virtual HRESULT EndResult() { return E_FAIL; }
  // Ends a live source; E_FAIL for a source that has nothing to stop.
  virtual HRESULT Stop() { return E_FAIL; }
  // Wakes a retrieval waiting for data and tells it the source ends; takes
  // no lock, so that the object's Stop can call it before taking its own.
  virtual void SignalStop() {}
  // False while a thread of the source may still write the catalogue (a
  // live probe).
  virtual bool CatalogueSettled() { return true; }
  // How long a source whose connection was lost makes it anew (0: never);
  // a source without a connection to lose has nothing to do with it.
  virtual void SetReconnectLimit(uint32_t /*limitMs*/) {}
  // A live source never ends; its retrieval passes over streams it cannot
  // decode instead of reporting them.
  virtual bool IsLive() const = 0;

  // About the packet NextPacket last yielded: the losses of packet sync the
  // framer met just before it, and whether bytes were lost before it (the
  // source had a gap), for the session's per-PID counters.
  int32_t syncLossesBefore() const { return syncLossesBefore_; }
  bool gapBefore() const { return gapBefore_; }

 protected:
  int32_t syncLossesBefore_ = 0;
  bool gapBefore_ = false;
};

}  // namespace velmora::component

#endif
