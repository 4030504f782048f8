// Cuts received chunks into packet blocks of whole 188-byte transport
// packets, with any per-packet prefix and every RTP header removed. The
// parser's framer does the cutting, so a packet or RTP header cut off at the
// end of one chunk is completed from the next and a broken RTP header (CSRC
// count or extension beyond the bytes at hand) drops only its datagram.
#ifndef VELMORA_COMPONENT_REPACKETISER_H
#define VELMORA_COMPONENT_REPACKETISER_H

#include <cstdint>

#include "component/packet_queue.h"
#include "net/packet_block.h"
#include "ts/packet_framing.h"

namespace velmora::component {

class Repacketiser {
 public:
  Repacketiser() = default;
  ~Repacketiser();
  Repacketiser(const Repacketiser&) = delete;
  Repacketiser& operator=(const Repacketiser&) = delete;

  void Configure(const ts::PacketStructure& structure, const ts::RtpHeaderInfo& reference);
  // Pushes every block that fills up; a block begun in this call is pushed
  // at its end too, so nothing waits for the next chunk.
  void Repacketise(const uint8_t* chunk, int32_t length, PacketQueue& queue);
  // The same for a block of datagrams, each cut alone
  // (ts::PacketFramer::CutDatagram).
  void RepacketiseDatagrams(const net::PacketBlock& block, PacketQueue& queue);
  // Bytes were lost before the next chunk: nothing carried joins it, and the
  // next block says so.
  void DropCarry() {
    framer_.DropCarry();
    gapPending_ = true;
  }
  // Packets dropped: no sync byte at their start, or no block (allocation).
  int64_t lostPackets() const { return lostPackets_; }

 private:
  void Add(const uint8_t* packet);

  ts::PacketFramer framer_;
  OwnedPacketBlock* current_ = nullptr;
  PacketQueue* queue_ = nullptr;
  int64_t lostPackets_ = 0;
  int64_t resyncsCounted_ = 0;
  bool gapPending_ = false;
};

}  // namespace velmora::component

#endif
