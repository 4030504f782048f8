// Locked FIFOs between the threads of a live source.
//
// BlockQueue (pool mode) lends the receiver's kPoolSize receive blocks to the parse-and-push
// thread (one node per slot, nothing allocated). PacketQueue carries packet
// blocks to the subtitle retrieval; it is bounded: beyond the bound the
// oldest blocks are dropped and counted, so a host that stops retrieving
// costs a fixed amount of memory.
#ifndef VELMORA_NET_BLOCK_QUEUE_H
#define VELMORA_NET_BLOCK_QUEUE_H

#include <cstdint>

#include "net/packet_block.h"
#include "platform/critical_section.h"
#include "platform/event.h"

namespace velmora::net {

// Receive buffers of a live source. Each is handed on once it holds
// kReceiveLength (50,008) bytes: 128 hold 6.4 MB, 25 ms of a 2 Gbit/s stream,
// so that a parse thread held up that long loses nothing.
inline constexpr int32_t kPoolSize = 128;

class BlockQueue {
 public:
  BlockQueue() = default;
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;

  // Appends a receive block (its slot must be free) and answers the lowest
  // slot still free after the append, or -1 when all are queued.
  int32_t Push(PacketBlock* block);
  int32_t Count();
  PacketBlock* Front();
  // Unlinks the front block, frees its slot and resets its offset.
  void PopFront();
  void Clear();
  // The lowest free slot, or -1 (the receiver's discard-state check).
  int32_t FreeSlot();
  platform::Event& dataEvent() { return dataEvent_; }

 private:
  int32_t FreeSlotLocked() const;

  platform::CriticalSection lock_;
  PacketBlock* nodes_[kPoolSize] = {};  // FIFO ring of queued blocks
  int32_t head_ = 0;
  int32_t count_ = 0;
  bool slotUsed_[kPoolSize] = {};
  platform::Event dataEvent_{/*manualReset=*/false, /*initiallySignalled=*/false};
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

}  // namespace velmora::net

#endif
