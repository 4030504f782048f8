// Demultiplexer: the one packet path of a source. Bytes are framed (framing
// detection over the runs as they come, never final on a live source, then
// the packet framer with its resynchronisation) and every transport packet
// goes to the sinks registered on its PID, then to the sinks that see every
// packet. The probe's tables and analysers and retrieval's clocks, subtitle
// decoders and teletext sinks are all sinks here; each serves a reader (a
// role), and a packet goes only to the sinks of the reader it is read for.
// Retrieval's packets are also counted per PID (PidCounters).
//
// Fixed tables: 8192 PIDs of kSinksPerPid sink handles each, kHandlers
// handlers; registrations beyond them are refused. Nothing is allocated per
// packet.
#ifndef VELMORA_TS_DEMULTIPLEXER_H
#define VELMORA_TS_DEMULTIPLEXER_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "ts/framing_detector.h"
#include "ts/packet_framing.h"
#include "ts/pid_counters.h"
#include "ts/rtp_header.h"
#include "ts/ts_packet.h"

namespace velmora::ts {

// Receives one 188-byte transport packet.
using PidSink = void (*)(void* context, const uint8_t* packet);

// The reader a sink serves.
enum SinkRole : uint8_t {
  kProbeRole = 1,      // the analysis that builds the catalogue
  kRetrievalRole = 2,  // subtitle and teletext retrieval
  kDiscoveryRole = 4,  // a file's teletext pages, read ahead of retrieval
};

class Demultiplexer {
 public:
  static constexpr int32_t kPidCount = 8192;
  static constexpr int32_t kSinksPerPid = 8;
  static constexpr int32_t kHandlers = 32;
  static constexpr int32_t kEveryPacketSinks = 4;
  // Handle 0 is no handler.
  using Handle = uint8_t;

  Demultiplexer() = default;
  Demultiplexer(const Demultiplexer&) = delete;
  Demultiplexer& operator=(const Demultiplexer&) = delete;

  // Registers a sink for the readers in roles; 0 when the table is full.
  // On a PID, sinks run in the order of their registration. A sink of
  // adaptationOnly sees only the packets with an adaptation field (a clock
  // reader: the PCR PID is often the video's, most of whose packets have
  // none).
  Handle Register(uint8_t roles, PidSink sink, void* context, bool adaptationOnly = false);
  // Attaches a handler to a PID; false when the PID's list is full (or the
  // handle is none). Attaching twice is once.
  bool Attach(uint16_t pid, Handle handle);
  void Detach(uint16_t pid, Handle handle);
  // Attaches a handler to every packet, after the sinks of its PID.
  bool AttachToEveryPacket(Handle handle);
  void DetachFromEveryPacket(Handle handle);

  // Framing, for the bytes Feed takes. A live source: bytes that are no
  // transport stream are dropped and detection starts again on what follows.
  void SetLive(bool live) { live_ = live; }
  // A run of stream bytes for the readers in roles: until the framing is
  // known it is collected for detection; false once detection decided that
  // the bytes are no transport stream (detectionFailed), and on every later
  // call, which does nothing.
  bool Feed(const uint8_t* data, int32_t length, uint8_t roles);
  // One whole datagram of a source that keeps their boundaries: a datagram
  // that is RTP by itself decides the framing at once, and once the framing
  // is RTP each datagram is read alone (PacketFramer::CutDatagram).
  bool FeedDatagram(const uint8_t* data, int32_t length, uint8_t roles);
  // The next run does not continue the last: a packet cut off at the end of
  // the last run is dropped, not joined to unrelated bytes.
  void MarkGap() { framer_.DropCarry(); }
  bool framingKnown() const { return framingKnown_; }
  bool detectionFailed() const { return detectionFailed_; }
  const PacketStructure& packetStructure() const { return structure_; }
  const RtpHeaderInfo& referenceRtpHeader() const { return referenceRtpHeader_; }
  int64_t bytesFed() const { return bytesFed_; }

  // One packet framed elsewhere, for the readers in roles.
  void Dispatch(const uint8_t* packet, uint8_t roles) {
    Dispatch(packet, PacketPid(packet), roles);
  }
  // Retrieval's packet: counted on its PID, with the losses of sync met just
  // before it and whether the source had a gap before it, then dispatched.
  void DispatchCounted(const uint8_t* packet, int32_t syncLosses, bool gapBefore) {
    // Read before the counters are written, which could alias the packet.
    const uint16_t pid = PacketPid(packet);
    if (gapBefore) counters_.MarkGap();
    counters_.Count(packet, syncLosses);
    Dispatch(packet, pid, kRetrievalRole);
  }
  // Retrieval's packets of a run (count of them, stride bytes apart, the
  // first after syncLosses and perhaps a gap): those that no sink of
  // retrieval reads are counted as DispatchCounted counts them, up to the
  // first that one reads, which is left alone. Answers how many were
  // counted. A packet nobody reads costs its PID and its counters.
  int32_t CountUnread(const uint8_t* first, int32_t count, int32_t stride, int32_t syncLosses,
                      bool gapBefore) {
    if ((everyPacketRoles_ & kRetrievalRole) != 0 || count <= 0) return 0;
    int32_t k = 0;
    if (syncLosses != 0 || gapBefore) {
      if (Read(first, kRetrievalRole)) return 0;
      if (gapBefore) counters_.MarkGap();
      counters_.Count(first, syncLosses);
      k = 1;
    }
    for (const uint8_t* packet = first + static_cast<ptrdiff_t>(k) * stride; k < count;
         ++k, packet += stride) {
      if (Read(packet, kRetrievalRole)) break;
      counters_.Count(packet, 0);
    }
    return k;
  }
  PidCounters& counters() { return counters_; }
  const PidCounters& counters() const { return counters_; }

 private:
  struct Handler {
    PidSink sink = nullptr;
    void* context = nullptr;
    uint8_t roles = 0;
    bool adaptationOnly = false;
  };

  // Whether a sink of its PID for roles takes the packet.
  bool Read(const uint8_t* packet, uint8_t roles) const {
    const uint16_t pid = PacketPid(packet);
    const uint8_t wanted =
        pidRoles_[pid] | (HasAdaptationField(packet) ? pidAdaptationRoles_[pid] : uint8_t{0});
    return (wanted & roles) != 0;
  }
  // Most packets are on PIDs no sink of the reader is attached to: one byte
  // says so.
  void Dispatch(const uint8_t* packet, uint16_t pid, uint8_t roles) {
    const uint8_t wanted =
        pidRoles_[pid] | (HasAdaptationField(packet) ? pidAdaptationRoles_[pid] : uint8_t{0});
    if ((wanted & roles) != 0) {
      RunSinks(std::array<Handle, kSinksPerPid>(table_[pid]), packet, roles);
    }
    if ((everyPacketRoles_ & roles) != 0) {
      RunSinks(std::array<Handle, kEveryPacketSinks>(everyPacket_), packet, roles);
    }
  }
  // The sinks of slots (a copy: a sink may change the lists) for roles.
  template <std::size_t N>
  void RunSinks(const std::array<Handle, N>& slots, const uint8_t* packet, uint8_t roles) {
    for (const Handle h : slots) {
      if (h == 0) break;
      const Handler& handler = handlers_[h];
      if ((handler.roles & roles) == 0) continue;
      if (handler.adaptationOnly && !HasAdaptationField(packet)) continue;
      handler.sink(handler.context, packet);
    }
  }
  static bool Insert(Handle* slots, int32_t count, Handle handle);
  // The readers served by the handlers in slots (those of adaptationOnly
  // handlers or the others).
  uint8_t RolesOf(const Handle* slots, int32_t count, bool adaptationOnly) const;
  void NoteRoles(uint16_t pid);
  static void OnFramed(void* self, const uint8_t* buffer, int32_t position);
  void AdoptFraming(const PacketStructure& structure, const RtpHeaderInfo& reference);

  std::array<std::array<Handle, kSinksPerPid>, kPidCount> table_{};
  // The readers of each PID's list: of every packet, of those with an
  // adaptation field.
  std::array<uint8_t, kPidCount> pidRoles_{};
  std::array<uint8_t, kPidCount> pidAdaptationRoles_{};
  std::array<Handle, kEveryPacketSinks> everyPacket_{};
  uint8_t everyPacketRoles_ = 0;
  std::array<Handler, kHandlers> handlers_{};
  int32_t handlerCount_ = 1;  // entry 0 stays empty

  bool live_ = false;
  bool framingKnown_ = false;
  bool detectionFailed_ = false;
  uint8_t feedRoles_ = 0;
  int64_t bytesFed_ = 0;
  PacketStructure structure_{};
  RtpHeaderInfo referenceRtpHeader_{};
  FramingDetector detector_;
  PacketFramer framer_;
  PidCounters counters_;
};

}  // namespace velmora::ts

#endif
