#include <gtest/gtest.h>

#include "net/block_queue.h"
#include "net_test_support.h"

namespace velmora::net {
namespace {

TEST(BlockQueue, PushAnswersTheNextFreeSlotAndPopFreesIt) {
  BlockQueue queue;
  PacketBlock blocks[kPoolSize];
  for (int32_t i = 0; i < kPoolSize; ++i) blocks[i] = PacketBlock{nullptr, 10, i, 0};
  EXPECT_EQ(queue.Count(), 0);
  for (int32_t i = 0; i < kPoolSize; ++i) {
    EXPECT_EQ(queue.Push(&blocks[i]), i + 1 < kPoolSize ? i + 1 : -1) << "slot " << i;
  }
  EXPECT_EQ(queue.Count(), kPoolSize);
  EXPECT_EQ(queue.FreeSlot(), -1);
  blocks[0].offset = 77;
  ASSERT_EQ(queue.Front(), &blocks[0]);
  queue.PopFront();
  EXPECT_EQ(blocks[0].offset, 0) << "the header length applies to one pass only";
  EXPECT_EQ(queue.FreeSlot(), 0);
  EXPECT_EQ(queue.Front(), &blocks[1]);
  // The freed slot can be queued again and comes out last.
  EXPECT_EQ(queue.Push(&blocks[0]), -1);
  for (int32_t i = 1; i < kPoolSize; ++i) queue.PopFront();
  EXPECT_EQ(queue.Front(), &blocks[0]);
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.FreeSlot(), 0);
}

TEST(BlockQueue, RefusesASlotThatIsAlreadyQueued) {
  BlockQueue queue;
  PacketBlock block{nullptr, 10, 3, 0};
  EXPECT_EQ(queue.Push(&block), 0);
  EXPECT_EQ(queue.Push(&block), 0);
  EXPECT_EQ(queue.Count(), 1);
}

OwnedPacketBlock* BlockOf(int packets) {
  OwnedPacketBlock* block = PacketQueue::NewBlock();
  block->block.length = packets * kTsPacketSize;
  return block;
}

TEST(PacketQueue, HandsBlocksOnInOrder) {
  PacketQueue queue;
  OwnedPacketBlock* first = BlockOf(1);
  OwnedPacketBlock* second = BlockOf(2);
  queue.Push(first);
  queue.Push(second);
  EXPECT_EQ(queue.Count(), 2);
  EXPECT_TRUE(queue.dataEvent().Wait(0));
  OwnedPacketBlock* taken = queue.PopFront();
  EXPECT_EQ(taken, first);
  PacketQueue::FreeBlock(taken);
  EXPECT_EQ(queue.Count(), 1);
  queue.Clear();
  EXPECT_EQ(queue.PopFront(), nullptr);
}

TEST(PacketQueue, DropsTheOldestBeyondItsBoundAndCountsThem) {
  testing::CapturedLines lines;
  PacketQueue queue(/*byteLimit=*/3 * static_cast<int64_t>(sizeof(OwnedPacketBlock)));
  OwnedPacketBlock* blocks[5];
  for (int i = 0; i < 5; ++i) {
    blocks[i] = BlockOf(i + 1);
    queue.Push(blocks[i]);
  }
  EXPECT_EQ(queue.Count(), 3);
  EXPECT_EQ(queue.droppedBlocks(), 2);
  EXPECT_EQ(queue.droppedPackets(), 1 + 2);
  EXPECT_EQ(lines.Count("Packet queue full: dropping the oldest blocks.\n"), 1)
      << "said once when dropping starts";
  OwnedPacketBlock* oldest = queue.PopFront();
  EXPECT_EQ(oldest, blocks[2]);
  PacketQueue::FreeBlock(oldest);
  // Room again: the next push drops nothing; dropping later is said anew.
  queue.Push(BlockOf(1));
  queue.Push(BlockOf(1));
  EXPECT_EQ(lines.Count("Packet queue full: dropping the oldest blocks.\n"), 2);
}

}  // namespace
}  // namespace velmora::net
