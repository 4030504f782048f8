#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "net/http_receiver.h"
#include "net/receive_pool.h"

namespace velmora::net {
namespace {

// Receives count bytes of value into where the pool points.
Result Receive(ReceivePool& pool, int32_t count, uint8_t value = 0x47) {
  std::memset(pool.receiveAt(), value, static_cast<size_t>(count));
  return pool.OnReceived(count, /*datagram=*/false);
}

TEST(ReceiverBuffers, HandABufferOnOnlyOnceItHoldsTheReceiveLength) {
  auto pool = std::make_unique<ReceivePool>();
  ASSERT_TRUE(pool->Valid());
  EXPECT_EQ(Receive(*pool, kReceiveLength - 1), kOk);
  EXPECT_EQ(pool->queue().Count(), 0);
  EXPECT_EQ(Receive(*pool, 1), kOk);
  ASSERT_EQ(pool->queue().Count(), 1);
  EXPECT_EQ(pool->queue().Front()->length, kReceiveLength);
  EXPECT_EQ(pool->queue().Front()->slot, 0);
  // The next receive lands at the start of the next free buffer.
  EXPECT_EQ(Receive(*pool, 10), kOk);
  EXPECT_EQ(Receive(*pool, kReceiveLength), kOk);
  EXPECT_EQ(pool->queue().Count(), 2);
  EXPECT_EQ(pool->queue().Count(), 2);
}

TEST(ReceiverBuffers, CountLostReceivesWhileEveryBufferIsLentOut) {
  auto pool = std::make_unique<ReceivePool>();
  for (int32_t i = 0; i < kPoolSize; ++i) {
    ASSERT_EQ(Receive(*pool, kReceiveLength, static_cast<uint8_t>(i)), kOk);
  }
  ASSERT_EQ(pool->queue().Count(), kPoolSize);
  // Every buffer is lent: receives go to the discard buffer and are counted.
  EXPECT_EQ(Receive(*pool, 500, 0xDD), kFail);
  EXPECT_EQ(Receive(*pool, 500, 0xDD), kFail);
  EXPECT_EQ(pool->lostReceives(), 2);
  // Lent buffers are untouched.
  for (int32_t i = 0; i < kPoolSize; ++i) {
    PacketBlock* block = pool->queue().Front();
    EXPECT_EQ(block->data[0], static_cast<uint8_t>(block->slot));
    EXPECT_EQ(block->data[kReceiveLength - 1], static_cast<uint8_t>(block->slot));
    if (i == 0) break;
  }
  pool->queue().PopFront();  // slot 0 comes back
  // This receive still lands in the discard buffer; the one after in slot 0.
  EXPECT_EQ(Receive(*pool, 500, 0xDD), kOk);
  EXPECT_EQ(pool->lostReceives(), 3);
  EXPECT_EQ(Receive(*pool, kReceiveLength, 0x11), kOk);
  int32_t count = pool->queue().Count();
  EXPECT_EQ(count, kPoolSize);
  for (int32_t i = 0; i < count - 1; ++i) pool->queue().PopFront();
  PacketBlock* last = pool->queue().Front();
  EXPECT_EQ(last->slot, 0);
  EXPECT_EQ(last->length, kReceiveLength);
  EXPECT_EQ(last->data[0], 0x11) << "no discarded byte reaches a block";
}

TEST(ReceiverBuffers, FlushHandsOnAPartlyFilledBuffer) {
  auto pool = std::make_unique<ReceivePool>();
  EXPECT_EQ(Receive(*pool, 1316), kOk);
  EXPECT_EQ(pool->Flush(), kOk);
  ASSERT_EQ(pool->queue().Count(), 1);
  EXPECT_EQ(pool->queue().Front()->length, 1316);
  EXPECT_EQ(pool->Flush(), kOk);
  EXPECT_EQ(pool->queue().Count(), 1) << "nothing to hand on";
}

TEST(ReceiverHttp, RefusesAnUnsafeRequestAndStoresNothing) {
  auto receiver = std::make_unique<CHttpReceiver>();
  EXPECT_EQ(receiver->SetHttpRequest("h", "80", "", "p", ""), kOk);
  const std::string before = receiver->requestText();
  EXPECT_EQ(receiver->SetHttpRequest("h\r\nX: 1", "80", "", "q", ""),
            static_cast<Result>(0x80070057u));
  EXPECT_EQ(receiver->requestText(), before);
}

}  // namespace
}  // namespace velmora::net
