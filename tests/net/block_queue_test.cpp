#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/block_queue.h"
#include "net/receiver.h"
#include "net_test_support.h"
#include "platform/event.h"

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

// TCP can be held back: a full waiting queue keeps its blocks and holds the
// pushing thread until the reader makes room; Release lets it go for good.
TEST(PacketQueue, AWaitingQueueHoldsThePusherInsteadOfDropping) {
  testing::CapturedLines lines;
  PacketQueue queue(/*byteLimit=*/2 * static_cast<int64_t>(sizeof(OwnedPacketBlock)));
  queue.SetWaiting(true);
  queue.Push(BlockOf(1));
  queue.Push(BlockOf(2));
  std::atomic<int> pushed{0};
  std::thread pusher([&] {
    for (int i = 0; i < 3; ++i) {
      queue.Push(BlockOf(3 + i));
      ++pushed;
    }
  });
  platform::Event nap(false, false);
  nap.Wait(100);
  EXPECT_EQ(pushed.load(), 0) << "the pusher went on although the queue was full";
  EXPECT_EQ(queue.Count(), 2);
  // Each block taken makes room for one.
  for (int taken = 0; taken < 2; ++taken) {
    PacketQueue::FreeBlock(queue.PopFront());
    for (int i = 0; i < 100 && pushed.load() < taken + 1; ++i) nap.Wait(5);
    EXPECT_EQ(pushed.load(), taken + 1);
  }
  queue.Release();  // a stop: the last push goes through, dropping
  pusher.join();
  EXPECT_EQ(pushed.load(), 3);
  EXPECT_EQ(queue.droppedBlocks(), 1);
  OwnedPacketBlock* first = queue.PopFront();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->packetCount(), 4) << "nothing was dropped while the queue waited";
  PacketQueue::FreeBlock(first);
}

// 2 Gbit/s for 20 ms is 5 MB: the receive pool must hold that much in
// buffers handed on full, or a parse thread held up that long loses data.
TEST(BlockQueue, ThePoolHoldsTwentyMillisecondsAtTwoGigabits) {
  constexpr int64_t kTwentyMsAtTwoGbit = int64_t{2000000000} / 8 / 50;
  EXPECT_GE(int64_t{kPoolSize} * kReceiveLength, kTwentyMsAtTwoGbit);
}

}  // namespace
}  // namespace velmora::net
