// PacketQueue: packet blocks (whole 188-byte transport packets cut from the
// received bytes) carried from the parse-and-push thread to the subtitle
// retrieval. It is bounded: beyond the bound the oldest blocks are dropped
// and counted, so a host that stops retrieving costs a fixed amount of
// memory; a queue that may wait (TCP) holds the pusher instead.
#ifndef VELMORA_COMPONENT_PACKET_QUEUE_H
#define VELMORA_COMPONENT_PACKET_QUEUE_H

#include <cstdint>

#include "net/packet_block.h"
#include "platform/critical_section.h"
#include "platform/event.h"

namespace velmora::component {

// A packet block of the live source: whole 188-byte transport packets back to
// back, in storage of its own.
inline constexpr int32_t kTsPacketSize = 188;
inline constexpr int32_t kPacketsPerBlock = 42;

struct OwnedPacketBlock {
  net::PacketBlock block;
  uint8_t bytes[kPacketsPerBlock * kTsPacketSize];
  OwnedPacketBlock* next = nullptr;
  // Losses of packet sync the framer met before the block's first packet, and
  // whether bytes were lost before it (dropped while nobody read, or for the
  // queue's bound).
  int32_t syncLosses = 0;
  bool gapBefore = false;
  int32_t packetCount() const { return block.length / kTsPacketSize; }
};

class PacketQueue {
 public:
  // 64 MB of packet blocks: several seconds of a 100 Mbit/s multiplex.
  static constexpr int64_t kDefaultByteLimit = int64_t{64} * 1024 * 1024;

  explicit PacketQueue(int64_t byteLimit = kDefaultByteLimit);
  ~PacketQueue();
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  // Takes ownership. Drops the oldest blocks while the queue holds more than
  // the bound; says so once each time dropping starts. A waiting queue
  // (SetWaiting) instead waits until the reader has made room, or Release.
  void Push(OwnedPacketBlock* block);
  // A source that can be held back (TCP): Push waits for room rather than
  // drop, so that the receiver stops reading and the sender waits. Also
  // undoes a Release.
  void SetWaiting(bool waiting);
  // Ends every wait of Push for good (a stop): blocks are then dropped.
  void Release();
  void SetByteLimit(int64_t byteLimit);
  // Hands the oldest block to the caller (nullptr when empty).
  OwnedPacketBlock* PopFront();
  int32_t Count();
  void Clear();
  // Blocks and packets dropped for the bound since construction.
  int64_t droppedBlocks();
  int64_t droppedPackets();
  // Set after every Push; also set by whoever wants a waiter to look again.
  platform::Event& dataEvent() { return dataEvent_; }

  static OwnedPacketBlock* NewBlock();
  static void FreeBlock(OwnedPacketBlock* block);

 private:
  platform::CriticalSection lock_;
  OwnedPacketBlock* head_ = nullptr;
  OwnedPacketBlock* tail_ = nullptr;
  int32_t count_ = 0;
  int64_t limit_;
  bool dropping_ = false;
  bool waiting_ = false;
  bool released_ = false;
  // Set by every PopFront and Clear, for a Push waiting for room.
  platform::Event roomEvent_{/*manualReset=*/false, /*initiallySignalled=*/false};
  int64_t droppedBlocks_ = 0;
  int64_t droppedPackets_ = 0;
  platform::Event dataEvent_{/*manualReset=*/false, /*initiallySignalled=*/false};
};

}  // namespace velmora::component

#endif
