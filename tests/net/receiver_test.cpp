#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "net/receiver.h"
#include "net_test_support.h"

namespace velmora::net {
namespace {

// Receives count bytes of value into where the receiver points.
Result Receive(CReceiver& receiver, int32_t count, uint8_t value = 0x47) {
  std::memset(receiver.receiveAt(), value, static_cast<size_t>(count));
  return receiver.OnReceived(count, /*chunked=*/false);
}

TEST(ReceiverBuffers, HandABufferOnOnlyOnceItHoldsTheReceiveLength) {
  auto receiver = std::make_unique<CReceiver>();
  ASSERT_TRUE(receiver->Valid());
  EXPECT_EQ(Receive(*receiver, kReceiveLength - 1), kOk);
  EXPECT_EQ(receiver->rawQueue().Count(), 0);
  EXPECT_EQ(Receive(*receiver, 1), kOk);
  ASSERT_EQ(receiver->rawQueue().Count(), 1);
  EXPECT_EQ(receiver->rawQueue().Front()->length, kReceiveLength);
  EXPECT_EQ(receiver->rawQueue().Front()->slot, 0);
  // The next receive lands at the start of the next free buffer.
  EXPECT_EQ(Receive(*receiver, 10), kOk);
  EXPECT_EQ(Receive(*receiver, kReceiveLength), kOk);
  EXPECT_EQ(receiver->rawQueue().Count(), 2);
  EXPECT_EQ(receiver->rawQueue().Count(), 2);
}

TEST(ReceiverBuffers, CountLostReceivesWhileEveryBufferIsLentOut) {
  auto receiver = std::make_unique<CReceiver>();
  for (int32_t i = 0; i < kPoolSize; ++i) {
    ASSERT_EQ(Receive(*receiver, kReceiveLength, static_cast<uint8_t>(i)), kOk);
  }
  ASSERT_EQ(receiver->rawQueue().Count(), kPoolSize);
  // Every buffer is lent: receives go to the discard buffer and are counted.
  EXPECT_EQ(Receive(*receiver, 500, 0xDD), kFail);
  EXPECT_EQ(Receive(*receiver, 500, 0xDD), kFail);
  EXPECT_EQ(receiver->lostReceives(), 2);
  // Lent buffers are untouched.
  for (int32_t i = 0; i < kPoolSize; ++i) {
    PacketBlock* block = receiver->rawQueue().Front();
    EXPECT_EQ(block->data[0], static_cast<uint8_t>(block->slot));
    EXPECT_EQ(block->data[kReceiveLength - 1], static_cast<uint8_t>(block->slot));
    if (i == 0) break;
  }
  receiver->rawQueue().PopFront();  // slot 0 comes back
  // This receive still lands in the discard buffer; the one after in slot 0.
  EXPECT_EQ(Receive(*receiver, 500, 0xDD), kOk);
  EXPECT_EQ(receiver->lostReceives(), 3);
  EXPECT_EQ(Receive(*receiver, kReceiveLength, 0x11), kOk);
  int32_t count = receiver->rawQueue().Count();
  EXPECT_EQ(count, kPoolSize);
  for (int32_t i = 0; i < count - 1; ++i) receiver->rawQueue().PopFront();
  PacketBlock* last = receiver->rawQueue().Front();
  EXPECT_EQ(last->slot, 0);
  EXPECT_EQ(last->length, kReceiveLength);
  EXPECT_EQ(last->data[0], 0x11) << "no discarded byte reaches a block";
}

TEST(ReceiverBuffers, FlushHandsOnAPartlyFilledBuffer) {
  auto receiver = std::make_unique<CReceiver>();
  EXPECT_EQ(Receive(*receiver, 1316), kOk);
  EXPECT_EQ(receiver->Flush(false), kOk);
  ASSERT_EQ(receiver->rawQueue().Count(), 1);
  EXPECT_EQ(receiver->rawQueue().Front()->length, 1316);
  EXPECT_EQ(receiver->Flush(false), kOk);
  EXPECT_EQ(receiver->rawQueue().Count(), 1) << "nothing to hand on";
}

TEST(ReceiverHttp, RefusesAnUnsafeRequestAndStoresNothing) {
  auto receiver = std::make_unique<CReceiver>();
  EXPECT_EQ(receiver->SetHttpRequest("h", "80", "", "p", ""), kOk);
  const std::string before = receiver->requestText();
  EXPECT_EQ(receiver->SetHttpRequest("h\r\nX: 1", "80", "", "q", ""),
            static_cast<Result>(0x80070057u));
  EXPECT_EQ(receiver->requestText(), before);
  EXPECT_TRUE(receiver->useHttp());
}

}  // namespace
}  // namespace velmora::net
