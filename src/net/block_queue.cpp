/*
 * Keeps queued blocks in a ring and marks their slots as used, all under one lock. A block stays
 * marked from Push until PopFront or Clear, so the reader can work on what Front answers before
 * popping it.
 */
#include "net/block_queue.h"

namespace velmora::net {

int32_t BlockQueue::FreeSlotLocked() const {
  for (int32_t i = 0; i < kPoolSize; ++i) {
    if (!slotUsed_[i]) return i;
  }
  return -1;
}

int32_t BlockQueue::Push(PacketBlock* block) {
  int32_t next = -1;
  {
    platform::CriticalSectionLock hold(lock_);
    const int32_t slot = block->slot;
    if (slot < 0 || slot >= kPoolSize || slotUsed_[slot] || count_ >= kPoolSize) {
      return FreeSlotLocked();  // a slot queued twice would be read while refilled
    }
    slotUsed_[slot] = true;
    // The write position wraps: with head_ 126 and count_ 3 the block goes to node 1.
    nodes_[(head_ + count_) % kPoolSize] = block;
    ++count_;
    next = FreeSlotLocked();
  }
  // Set comes after the lock is released, so the woken reader does not run into it. The event
  // resets itself and may merge several pushes into one wake.
  dataEvent_.Set();
  return next;
}

int32_t BlockQueue::Count() {
  platform::CriticalSectionLock hold(lock_);
  return count_;
}

PacketBlock* BlockQueue::Front() {
  platform::CriticalSectionLock hold(lock_);
  return count_ > 0 ? nodes_[head_] : nullptr;
}

void BlockQueue::PopFront() {
  platform::CriticalSectionLock hold(lock_);
  if (count_ <= 0) return;
  PacketBlock* block = nodes_[head_];
  slotUsed_[block->slot] = false;
  block->offset = 0;
  nodes_[head_] = nullptr;
  head_ = (head_ + 1) % kPoolSize;
  --count_;
}

void BlockQueue::Clear() {
  platform::CriticalSectionLock hold(lock_);
  while (count_ > 0) {
    nodes_[head_]->offset = 0;
    nodes_[head_] = nullptr;
    head_ = (head_ + 1) % kPoolSize;
    --count_;
  }
  head_ = 0;
  for (bool& used : slotUsed_) used = false;
}

int32_t BlockQueue::FreeSlot() {
  platform::CriticalSectionLock hold(lock_);
  return FreeSlotLocked();
}

}  // namespace velmora::net
