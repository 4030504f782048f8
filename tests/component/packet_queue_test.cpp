#include "component/packet_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/debug_output.h"
#include "platform/event.h"

namespace velmora::component {
namespace {

// Collects the debug lines written while it is installed.
class CapturedLines : public platform::DebugSink {
 public:
  CapturedLines() { previous_ = platform::SetDebugSink(this); }
  ~CapturedLines() override { platform::SetDebugSink(previous_); }
  void Write(const char* line) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (std::string(line) == kDropLine) ++drops_;
  }
  int drops() {
    std::lock_guard<std::mutex> hold(mutex_);
    return drops_;
  }
  static constexpr const char* kDropLine = "Packet queue full: dropping the oldest blocks.\n";

 private:
  std::mutex mutex_;
  int drops_ = 0;
  platform::DebugSink* previous_ = nullptr;
};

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
  CapturedLines lines;
  PacketQueue queue(/*byteLimit=*/3 * static_cast<int64_t>(sizeof(OwnedPacketBlock)));
  OwnedPacketBlock* blocks[5];
  for (int i = 0; i < 5; ++i) {
    blocks[i] = BlockOf(i + 1);
    queue.Push(blocks[i]);
  }
  EXPECT_EQ(queue.Count(), 3);
  EXPECT_EQ(queue.droppedBlocks(), 2);
  EXPECT_EQ(queue.droppedPackets(), 1 + 2);
  EXPECT_EQ(lines.drops(), 1) << "said once when dropping starts";
  OwnedPacketBlock* oldest = queue.PopFront();
  EXPECT_EQ(oldest, blocks[2]);
  PacketQueue::FreeBlock(oldest);
  // Room again: the next push drops nothing; dropping later is said anew.
  queue.Push(BlockOf(1));
  queue.Push(BlockOf(1));
  EXPECT_EQ(lines.drops(), 2);
}

// TCP can be held back: a full waiting queue keeps its blocks and holds the
// pushing thread until the reader makes room; Release lets it go for good.
TEST(PacketQueue, AWaitingQueueHoldsThePusherInsteadOfDropping) {
  CapturedLines lines;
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

}  // namespace
}  // namespace velmora::component
