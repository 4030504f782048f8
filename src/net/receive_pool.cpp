/*
 * Packs successive receives into one buffer until it holds enough, then queues that buffer's block
 * for the reader and moves on to another free slot. currentSlot_ and fill_ say where bytes go, and
 * PointDescriptor turns them into receiveAt_, so it must run after either changes. A negative slot
 * diverts receives to the discard buffer until a slot is free again. A dechunker, if set, decodes
 * a block before it is queued, and its verdict can end the stream.
 */
#include "net/receive_pool.h"

#include <new>

#include "net/chunked_decoder.h"
#include "platform/event.h"

namespace velmora::net {

struct ReceivePool::Buffers {
  uint8_t receive[kPoolSize][kReceiveBufferSize];
  int32_t datagramEnds[kPoolSize][kMaxDatagramsPerBlock];
  uint8_t discard[kReceiveBufferSize];
};

ReceivePool::ReceivePool() : buffers_(new (std::nothrow) Buffers) {
  if (buffers_ == nullptr) return;
  for (int32_t i = 0; i < kPoolSize; ++i) {
    blocks_[i] = PacketBlock{buffers_->receive[i], 0, i, 0, buffers_->datagramEnds[i], 0};
  }
  receiveAt_ = buffers_->receive[0];
}

ReceivePool::~ReceivePool() {
  // Queued blocks point into buffers_, so the queue is emptied before the memory goes.
  queue_.Clear();
  delete buffers_;
}

void ReceivePool::PointDescriptor() {
  receiveAt_ = currentSlot_ < 0 ? buffers_->discard : buffers_->receive[currentSlot_] + fill_;
}

Result ReceivePool::OnReceived(int32_t bytes, bool datagram) {
  if (currentSlot_ < 0) {
    // The bytes landed in the discard buffer: no buffer was free.
    const int32_t slot = queue_.FreeSlot();
    // Counted as lost even if a slot has just become free: these bytes are already in the discard
    // buffer, and only the next receive lands in the slot.
    lostReceives_.fetch_add(1, std::memory_order_relaxed);
    if (slot < 0) return kFail;
    currentSlot_ = slot;
    fill_ = 0;
    PointDescriptor();
    return kOk;
  }
  bool full = false;
  if (datagram) {
    PacketBlock& block = blocks_[currentSlot_];
    if (fill_ == 0) block.datagramCount = 0;
    if (bytes > 0 && block.datagramCount < kMaxDatagramsPerBlock) {
      // Ends are offsets from the buffer's start: a 1316-byte datagram arriving at fill_ 1316 is
      // recorded as 2632. An empty one records nothing.
      buffers_->datagramEnds[currentSlot_][block.datagramCount++] = fill_ + bytes;
    }
    full = block.datagramCount >= kMaxDatagramsPerBlock;
  }
  if (bytes > 0) fill_ += bytes;
  if (fill_ >= kReceiveLength || full) {
    const Result handed = Flush();
    if (handed != kOk) return handed;
  }
  PointDescriptor();
  return kOk;
}

bool ReceivePool::WaitForFreeBuffer(const std::atomic<bool>& stop) {
  while (currentSlot_ < 0) {
    if (stop.load(std::memory_order_acquire)) return false;
    const int32_t slot = queue_.FreeSlot();
    if (slot >= 0) {
      currentSlot_ = slot;
      fill_ = 0;
      PointDescriptor();
      return true;
    }
    platform::Event nap(/*manualReset=*/false, /*initiallySignalled=*/false);
    nap.Wait(1);
  }
  return true;
}

Result ReceivePool::Flush() {
  if (currentSlot_ < 0 || fill_ <= 0) return kOk;
  PacketBlock& block = blocks_[currentSlot_];
  block.length = fill_;
  bool ended = false;
  if (dechunker_ != nullptr) {
    const int32_t verdict = dechunker_->DechunkBlock(block);
    dechunkVerdict_ = verdict;
    ended = verdict == DechunkEnded || verdict == DechunkMalformed;
  }
  // The data before the end of a chunked body still reach the host.
  if (block.length > block.offset) {
    // Must precede Push, after which the reader may already ask for this slot's flag.
    gapBefore_[block.slot] = pendingGap_;
    pendingGap_ = false;
    queuedBytes_.fetch_add(block.length - block.offset, std::memory_order_relaxed);
    currentSlot_ = queue_.Push(&block);
  } else {
    // Decoding left no payload, so nothing is queued and the same slot is refilled from its start.
    block.offset = 0;
  }
  fill_ = 0;
  PointDescriptor();
  return ended ? kAbort : kOk;
}

void ReceivePool::Hold(int32_t fill) {
  fill_ = fill;
  PointDescriptor();
}

void ReceivePool::SetPayloadOffset(int32_t offset) {
  if (currentSlot_ >= 0) blocks_[currentSlot_].offset = offset;
}

void ReceivePool::DropCurrent() {
  if (currentSlot_ >= 0) blocks_[currentSlot_].offset = 0;
  fill_ = 0;
  PointDescriptor();
}

bool ReceivePool::TakeGap(const PacketBlock& block) {
  // The slot's flag is written before its block is queued and read while it
  // is: the queue's lock orders the two.
  const bool gap = gapBefore_[block.slot];
  gapBefore_[block.slot] = false;
  return gap;
}

void ReceivePool::Restart() {
  fill_ = 0;
  currentSlot_ = queue_.FreeSlot();
  if (Valid()) PointDescriptor();
}

}  // namespace velmora::net
