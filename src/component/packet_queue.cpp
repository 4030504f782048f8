/*
 * Hands blocks from a pushing thread to a reader through a linked list, oldest at the head,
 * guarded by one lock. Push appends and then trims from the head, or on a waiting queue first
 * waits for room. PopFront unlinks the head, signals room and leaves the block to its caller.
 */
#include "component/packet_queue.h"

#include <new>

#include "platform/debug_output.h"

namespace velmora::component {

PacketQueue::PacketQueue(int64_t byteLimit) : limit_(byteLimit) {}

PacketQueue::~PacketQueue() { Clear(); }

OwnedPacketBlock* PacketQueue::NewBlock() {
  auto* owned = new (std::nothrow) OwnedPacketBlock;
  // Points into the block's own storage, so a copied block would still refer to the original's
  // bytes.
  if (owned != nullptr) owned->block.data = owned->bytes;
  return owned;
}

void PacketQueue::FreeBlock(OwnedPacketBlock* block) { delete block; }

void PacketQueue::Push(OwnedPacketBlock* block) {
  if (block == nullptr) return;
  block->next = nullptr;
  bool startedDropping = false;
  for (;;) {
    {
      platform::CriticalSectionLock hold(lock_);
      const int64_t blockLimit = limit_ / static_cast<int64_t>(sizeof(OwnedPacketBlock));
      if (!waiting_ || released_ || count_ < (blockLimit < 1 ? 1 : blockLimit)) break;
    }
    dataEvent_.Set();  // the reader may be waiting for this very wake-up
    // Waits with the lock free so that PopFront can run, and looks again after 10 ms at the
    // latest, signalled or not.
    roomEvent_.Wait(10);
  }
  {
    platform::CriticalSectionLock hold(lock_);
    if (tail_ == nullptr) {
      head_ = tail_ = block;
    } else {
      tail_->next = block;
      tail_ = block;
    }
    ++count_;
    const int64_t blockLimit = limit_ / static_cast<int64_t>(sizeof(OwnedPacketBlock));
    // At least one block stays, so head_ is not null after trimming even when the limit is smaller
    // than a block.
    const int64_t keep = blockLimit < 1 ? 1 : blockLimit;
    bool dropped = false;
    while (count_ > keep) {
      OwnedPacketBlock* oldest = head_;
      head_ = oldest->next;
      --count_;
      ++droppedBlocks_;
      droppedPackets_ += oldest->packetCount();
      delete oldest;
      dropped = true;
    }
    // With room for 3, a fourth block pushes out the first, and the second then carries the mark.
    if (dropped) head_->gapBefore = true;  // what follows does not continue what went
    if (dropped && !dropping_) startedDropping = true;
    dropping_ = dropped;
  }
  if (startedDropping) platform::DebugLine("Packet queue full: dropping the oldest blocks.\n");
  dataEvent_.Set();
}

OwnedPacketBlock* PacketQueue::PopFront() {
  OwnedPacketBlock* block = nullptr;
  {
    platform::CriticalSectionLock hold(lock_);
    block = head_;
    if (block == nullptr) return nullptr;
    head_ = block->next;
    // Otherwise the next Push would link onto a block the reader already owns.
    if (head_ == nullptr) tail_ = nullptr;
    --count_;
    block->next = nullptr;
  }
  roomEvent_.Set();
  return block;
}

void PacketQueue::SetWaiting(bool waiting) {
  platform::CriticalSectionLock hold(lock_);
  waiting_ = waiting;
  released_ = false;
}

void PacketQueue::Release() {
  {
    platform::CriticalSectionLock hold(lock_);
    released_ = true;
  }
  roomEvent_.Set();
}

void PacketQueue::SetByteLimit(int64_t byteLimit) {
  platform::CriticalSectionLock hold(lock_);
  // Frees nothing by itself: a lower limit takes effect at the next Push.
  limit_ = byteLimit;
}

int32_t PacketQueue::Count() {
  platform::CriticalSectionLock hold(lock_);
  return count_;
}

void PacketQueue::Clear() {
  platform::CriticalSectionLock hold(lock_);
  // Blocks freed here are not counted as dropped.
  while (head_ != nullptr) {
    OwnedPacketBlock* next = head_->next;
    delete head_;
    head_ = next;
  }
  tail_ = nullptr;
  count_ = 0;
  roomEvent_.Set();
}

int64_t PacketQueue::droppedBlocks() {
  platform::CriticalSectionLock hold(lock_);
  return droppedBlocks_;
}

int64_t PacketQueue::droppedPackets() {
  platform::CriticalSectionLock hold(lock_);
  return droppedPackets_;
}

}  // namespace velmora::component
