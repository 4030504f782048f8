#include <gtest/gtest.h>

#include "net/block_queue.h"
#include "net/receiver.h"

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

// 2 Gbit/s for 20 ms is 5 MB: the receive pool must hold that much in
// buffers handed on full, or a parse thread held up that long loses data.
TEST(BlockQueue, ThePoolHoldsTwentyMillisecondsAtTwoGigabits) {
  constexpr int64_t kTwentyMsAtTwoGbit = int64_t{2000000000} / 8 / 50;
  EXPECT_GE(int64_t{kPoolSize} * kReceiveLength, kTwentyMsAtTwoGbit);
}

}  // namespace
}  // namespace velmora::net
