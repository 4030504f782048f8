// IPacketSource: where a session's transport packets come from. A file, a
// network source or a test fake: each analyses its bytes with the session's
// parser and then yields whole packets, cut by the parser's packet framer, to
// the one retrieval path of the session.
#ifndef VELMORA_COMPONENT_PACKET_SOURCE_H
#define VELMORA_COMPONENT_PACKET_SOURCE_H

#include <cstdint>

#include "ts/ts_parser.h"
#include "velmora/velmora.h"

namespace velmora::component {

enum class PacketStatus : int32_t {
  kPacket,   // a packet was yielded
  kEnd,      // the source has no more packets (file end, or nothing to read)
  kNothing,  // a live source received nothing within the wait
};

class IPacketSource {
 public:
  virtual ~IPacketSource() = default;

  // Brings the parser's catalogue into being: answers S_OK when the probe
  // completed, else why not (the codes of Analyze).
  virtual HRESULT Analyze(ts::CTsParser& parser) = 0;
  // The next whole transport packet: 188 readable bytes at *packet, valid
  // until the next call. A live source waits at most waitMs for one.
  virtual PacketStatus NextPacket(const uint8_t** packet, uint32_t waitMs) = 0;
  // Back to the first packet (a file); a live source ignores it.
  virtual void Rewind() = 0;
  // Per mille of the source read; 0 for a source without an end.
  virtual int32_t Progress() const = 0;
  // A live source: the host selected a stream, retrieval may begin.
  virtual void StreamSelected() {}
  // What retrieval answers at kEnd: E_FAIL, or for a live source that failed
  // why (a Winsock or HTTP result), so that a host can tell an end from a loss.
  virtual HRESULT EndResult() { return E_FAIL; }
  // Ends a live source; E_FAIL for a source that has nothing to stop.
  virtual HRESULT Stop() { return E_FAIL; }
  // A live source never ends; its retrieval passes over streams it cannot
  // decode instead of reporting them.
  virtual bool IsLive() const = 0;
};

}  // namespace velmora::component

#endif
