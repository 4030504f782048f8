// BlockQueue: the locked FIFO that lends the receiver's kPoolSize receive
// blocks to the thread that reads them (one node per slot, nothing
// allocated).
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

}  // namespace velmora::net

#endif
