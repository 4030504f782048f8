// Transport packet framing: detection of how packets are framed in a source
// (plain 188/204/measured-length packets, packets behind a 4-byte prefix, or
// packets carried in RTP datagrams) and the cutting of arbitrary byte runs
// into whole 188-byte packets (ISO/IEC 13818-1, 2.4.3; RFC 2250 for RTP).
#ifndef VELMORA_TS_PACKET_FRAMING_H
#define VELMORA_TS_PACKET_FRAMING_H

#include <cstdint>

#include "ts/rtp_header.h"

namespace velmora::ts {

enum Framing : int32_t { FramingPlain = 0, FramingPrefixed = 1, FramingRtp = 2 };

struct PacketStructure {
  int32_t framing;
  int32_t syncOffset;          // first sync byte of the first buffer (plain); else 0
  int32_t packetSize;          // bytes per packet without prefix; 188 for RTP
  int32_t packetsPerDatagram;  // RTP only
  int32_t rtpHeaderLength;     // RTP only
};

// Decides the framing from the first buffer. Never reads outside
// data[0, length). On success fills structure and, for RTP, reference.
bool DetectPacketStructure(const uint8_t* data, int32_t length, PacketStructure& structure,
                           RtpHeaderInfo& reference);

// Receives each whole packet: the 188 bytes at buffer + position, where
// buffer is the caller's data or the framer's own carry buffer.
using PacketSink = void (*)(void* context, const uint8_t* buffer, int32_t position);
// Receives whole packets count at a time: the packets at buffer + position
// and every stride() bytes after it, in order, with no loss of sync between
// them (only the first may follow one). The same packets as a PacketSink
// gets, in runs.
using PacketRunSink = void (*)(void* context, const uint8_t* buffer, int32_t position,
                               int32_t count);

// Cuts buffers into packets for a known framing, carrying a packet (or RTP
// header) cut off at the end of one buffer over into the next. Every packet
// handed on has 188 readable bytes; nothing is allocated.
class PacketFramer {
 public:
  static constexpr int32_t kCarrySize = 416;

  void Configure(const PacketStructure& structure, const RtpHeaderInfo& reference);

  void Cut(const uint8_t* data, int32_t length, PacketSink sink, void* context);
  // Cut, in runs of packets that follow each other in data at the stride.
  void CutRuns(const uint8_t* data, int32_t length, PacketRunSink sink, void* context);
  // Bytes from one packet's start to the next one's in a run.
  int32_t stride() const { return packetSize_ + prefixLength_; }

  // Convenience for callers with a callable: sink(buffer, position).
  template <typename Sink>
  void Cut(const uint8_t* data, int32_t length, Sink& sink) {
    Cut(
        data, length, [](void* c, const uint8_t* b, int32_t p) { (*static_cast<Sink*>(c))(b, p); },
        &sink);
  }

  // One whole datagram of a source that keeps datagram boundaries (UDP):
  // RTP is read from the datagram's own header, packets at their places
  // after it, with nothing carried from or to another datagram; other
  // framings are cut as by Cut.
  void CutDatagram(const uint8_t* data, int32_t length, PacketSink sink, void* context);
  template <typename Sink>
  void CutDatagram(const uint8_t* data, int32_t length, Sink& sink) {
    CutDatagram(
        data, length, [](void* c, const uint8_t* b, int32_t p) { (*static_cast<Sink*>(c))(b, p); },
        &sink);
  }
  // RTP datagrams CutDatagram passed over whole.
  int64_t junkDatagrams() const { return junkDatagrams_; }

  // The next buffer does not continue this one (the source skipped bytes, or
  // starts again): a fragment held is dropped, not joined to unrelated bytes.
  void DropCarry() { ClearCarry(); }

  // Times plain or prefixed packets lost their alignment since the last call.
  int32_t TakeResyncs() {
    const int32_t n = resyncs_;
    resyncs_ = 0;
    return n;
  }
  // Every loss of alignment since Configure, never reset by TakeResyncs: a
  // sink that compares it before and after a packet knows the losses that
  // came just before that packet.
  int64_t totalResyncs() const { return totalResyncs_; }

  int32_t carryLength() const { return carryLength_; }
  // Plain and prefixed: bytes still missing from the carried packet. RTP:
  // bytes held. 0 exactly when nothing is carried.
  int32_t pending() const { return pending_; }

 private:
  // The run being gathered by Emit, handed on when a packet does not extend
  // it, before a loss of sync is counted, and at the end of each Cut.
  struct PendingRun {
    const uint8_t* buffer = nullptr;
    int32_t position = 0;
    int32_t count = 0;
  };
  void CutPlain(const uint8_t* data, int32_t length, PacketRunSink sink, void* context);
  void Flush(PacketRunSink sink, void* context) {
    if (run_.count > 0) sink(context, run_.buffer, run_.position, run_.count);
    run_.count = 0;
  }
  void EmitRun(const uint8_t* buffer, int32_t position, int32_t count, PacketRunSink sink,
               void* context) {
    const int32_t step = packetSize_ + prefixLength_;
    if (run_.count > 0 && buffer == run_.buffer && position == run_.position + run_.count * step) {
      run_.count += count;
      return;
    }
    Flush(sink, context);
    run_ = PendingRun{buffer, position, count};
  }
  bool StartsRun(const uint8_t* data, int32_t length, int32_t p) const;
  int32_t FindRun(const uint8_t* data, int32_t length, int32_t from) const;
  void CutRtp(const uint8_t* data, int32_t length, PacketSink sink, void* context);
  // Finishes a carried RTP fragment; answers where the walk of data starts,
  // or -1 when data was consumed into the carry.
  int32_t CompleteRtpFragment(const uint8_t* data, int32_t length, PacketSink sink, void* context);
  // Finds the next header of the reference stream at or after from; answers
  // the position after it, or -1 (buffer skipped or its tail carried).
  int32_t FindReferenceHeader(const uint8_t* data, int32_t length, int32_t from);
  void Emit(const uint8_t* data, int32_t length, int32_t position, PacketRunSink sink,
            void* context);
  void CarryRtp(const uint8_t* bytes, int32_t count);
  void ClearCarry() { carryLength_ = pending_ = 0; }
  void NoteResync() {
    ++resyncs_;
    ++totalResyncs_;
  }

  int32_t framing_ = FramingPlain;
  int32_t packetSize_ = 188;
  int32_t prefixLength_ = 0;
  uint32_t referenceSsrc_ = 0;
  int32_t carryLength_ = 0;
  int32_t pending_ = 0;
  int32_t resyncs_ = 0;
  int64_t totalResyncs_ = 0;
  int64_t junkDatagrams_ = 0;
  PendingRun run_;
  uint8_t carry_[kCarrySize] = {};
  uint8_t shortPacket_[188] = {};  // a packet shorter than 188 bytes, zero padded
};

}  // namespace velmora::ts

#endif
