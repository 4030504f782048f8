/*
 * Feeds chunks or datagrams through the framer, whose sink copies each packet into the current
 * block and pushes the block when it is full. Both entry points set the queue pointer first,
 * because the sink reaches the queue only through it.
 */
#include "component/repacketiser.h"

#include <cstring>

namespace velmora::component {

Repacketiser::~Repacketiser() { PacketQueue::FreeBlock(current_); }

void Repacketiser::Configure(const ts::PacketStructure& structure,
                             const ts::RtpHeaderInfo& reference) {
  framer_.Configure(structure, reference);
  // Resyncs up to here are charged to no block; only later ones reach syncLosses.
  resyncsCounted_ = framer_.totalResyncs();
}

void Repacketiser::Add(const uint8_t* packet) {
  // Retrieval walks a block at a fixed stride: each packet must begin with
  // its sync byte, whatever damage the framer passed on.
  if (packet[0] != 0x47) {
    ++lostPackets_;
    return;
  }
  if (current_ == nullptr) {
    current_ = PacketQueue::NewBlock();
    if (current_ == nullptr) {
      // Returning before the bookkeeping below keeps the resyncs and the pending gap for the next
      // block that can be allocated.
      ++lostPackets_;
      return;
    }
    const int64_t resyncs = framer_.totalResyncs();
    // With a total of 5 and 3 already counted, this block reports 2.
    current_->syncLosses = static_cast<int32_t>(resyncs - resyncsCounted_);
    resyncsCounted_ = resyncs;
    current_->gapBefore = gapPending_;
    gapPending_ = false;
  }
  std::memcpy(current_->block.data + current_->block.length, packet, kTsPacketSize);
  current_->block.length += kTsPacketSize;
  if (current_->block.length == kPacketsPerBlock * kTsPacketSize) {
    queue_->Push(current_);
    current_ = nullptr;
  }
}

void Repacketiser::Repacketise(const uint8_t* chunk, int32_t length, PacketQueue& queue) {
  queue_ = &queue;
  auto sink = [this](const uint8_t* buffer, int32_t position) { Add(buffer + position); };
  framer_.Cut(chunk, length, sink);
  if (current_ != nullptr && current_->block.length > 0) {
    queue.Push(current_);
    current_ = nullptr;
  }
}

void Repacketiser::RepacketiseDatagrams(const net::PacketBlock& block, PacketQueue& queue) {
  queue_ = &queue;
  auto sink = [this](const uint8_t* buffer, int32_t position) { Add(buffer + position); };
  int32_t start = block.offset;
  for (int32_t i = 0; i < block.datagramCount; ++i) {
    const int32_t end = block.datagramEnds[i];
    // An end that does not advance, or lies past the block's bytes, yields no datagram.
    if (end <= start || end > block.length) continue;
    framer_.CutDatagram(block.data + start, end - start, sink);
    start = end;
  }
  if (current_ != nullptr && current_->block.length > 0) {
    queue.Push(current_);
    current_ = nullptr;
  }
}

}  // namespace velmora::component
