// ReceivePool: the kPoolSize receive buffers that received bytes land in, the
// queue that lends full buffers to the thread that reads them, and the
// accounting between the two. The receive thread writes at receiveAt(),
// reports each receive, and the pool hands a buffer on once it holds
// kReceiveLength bytes (or kMaxDatagramsPerBlock datagrams), or on Flush.
// With every buffer lent out, receives land in a discard buffer and are
// counted as lost (UDP), or the thread waits for a free one (TCP).
#ifndef VELMORA_NET_RECEIVE_POOL_H
#define VELMORA_NET_RECEIVE_POOL_H

#include <atomic>
#include <cstdint>

#include "net/block_queue.h"
#include "net/packet_block.h"
#include "platform/result.h"

namespace velmora::net {

class ChunkedDecoder;

inline constexpr int32_t kReceiveLength = 50008;  // 38 datagrams of 7 packets of 188 bytes
// The largest UDP payload over IPv4 (65,535 less the IP and UDP headers): a
// datagram receive asks for this much, so that no sender's datagram fails.
inline constexpr int32_t kLargestDatagram = 65507;
// A receive may start at kReceiveLength - 1 and be a largest datagram.
inline constexpr int32_t kReceiveBufferSize = kReceiveLength + kLargestDatagram;

class ReceivePool {
 public:
  ReceivePool();
  ~ReceivePool();
  ReceivePool(const ReceivePool&) = delete;
  ReceivePool& operator=(const ReceivePool&) = delete;

  bool Valid() const { return buffers_ != nullptr; }

  // Where the next receive lands.
  uint8_t* receiveAt() const { return receiveAt_; }
  // Bytes in the current buffer so far.
  int32_t fill() const { return fill_; }
  // Every buffer was lent out at the last hand-on: the next receive lands in
  // the discard buffer.
  bool discarding() const { return currentSlot_ < 0; }

  // A receive of bytes at receiveAt(): 0, E_FAIL (the bytes were dropped: no
  // buffer was free) or E_ABORT (the body's end, from the dechunker). A
  // datagram's end is kept with the block, so that each is read alone.
  Result OnReceived(int32_t bytes, bool datagram);
  // Hands the partly filled buffer on; E_ABORT at the end of a chunked body.
  Result Flush();
  // Waits (a stop aside) until a buffer is free rather than let the next
  // receive land in the discard buffer; false when stop became true.
  bool WaitForFreeBuffer(const std::atomic<bool>& stop);

  // Decodes the chunked transfer coding of every buffer before it is handed
  // on (nullptr: none); the verdict of the last one is kept.
  void SetDechunker(ChunkedDecoder* decoder) { dechunker_ = decoder; }
  int32_t dechunkVerdict() const { return dechunkVerdict_; }

  // A response header not yet whole stays at the current buffer's start:
  // the buffer, and holding bytes received into it with nothing handed on.
  PacketBlock& current() { return blocks_[currentSlot_ < 0 ? 0 : currentSlot_]; }
  void Hold(int32_t fill);
  // Sets where the payload of the current buffer begins (after a header).
  void SetPayloadOffset(int32_t offset);
  // Drops what the current buffer holds.
  void DropCurrent();

  // The next buffer handed on follows a gap in the stream (a new connection).
  void MarkGap() { pendingGap_ = true; }
  // The bytes after all continue those before (a body resumed where it was
  // cut): no gap after all.
  void ClearGap() { pendingGap_ = false; }
  // True, once, for the first block handed on after a gap: bytes carried
  // from before must not join it.
  bool TakeGap(const PacketBlock& block);
  // Nothing held; the next receive lands in the lowest free buffer (the
  // receive thread has ended, and a later start begins afresh).
  void Restart();

  BlockQueue& queue() { return queue_; }
  int64_t queuedBytes() const { return queuedBytes_.load(std::memory_order_relaxed); }
  int64_t lostReceives() const { return lostReceives_.load(std::memory_order_relaxed); }

 private:
  struct Buffers;
  void PointDescriptor();

  Buffers* buffers_ = nullptr;
  PacketBlock blocks_[kPoolSize];
  ChunkedDecoder* dechunker_ = nullptr;
  uint8_t* receiveAt_ = nullptr;
  int32_t fill_ = 0;
  int32_t currentSlot_ = 0;
  int32_t dechunkVerdict_ = 0;
  bool pendingGap_ = false;
  bool gapBefore_[kPoolSize] = {};
  std::atomic<int64_t> lostReceives_{0};
  std::atomic<int64_t> queuedBytes_{0};
  BlockQueue queue_;
};

}  // namespace velmora::net

#endif
