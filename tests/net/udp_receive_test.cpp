// The UDP receive loop over loopback, with a sender of the test's own.
#include <gtest/gtest.h>

#include <memory>

#include "net/receiver.h"
#include "net_test_support.h"
#include "platform/tick.h"

namespace velmora::net {
namespace {

uint16_t FreeUdpPort() {
  platform::Socket probe;
  probe.OpenUdp();
  probe.Bind({platform::HostToNetwork32(0x7F000001), 0});
  platform::Ipv4Endpoint bound;
  probe.LocalEndpoint(bound);
  return bound.port;
}

TEST(UdpReceive, QueuesDatagramsBackToBackAndStopsOnRequest) {
  testing::CapturedLines lines;
  const uint32_t loopback = platform::HostToNetwork32(0x7F000001);
  const uint16_t port = FreeUdpPort();
  auto receiver = std::make_unique<CReceiver>();
  receiver->SetMulticastSource(0, loopback, -1, port);
  ASSERT_EQ(receiver->SocketInit(), kOk);
  EXPECT_TRUE(lines.Contains("Socket receive buffer: "));
  ASSERT_TRUE(receiver->StartReceiving());

  const testing::Bytes stream = testing::NumberedPackets(7 * 200);
  platform::Socket sender;
  ASSERT_EQ(sender.OpenUdp(), 0);
  for (size_t at = 0; at < stream.size(); at += 7 * 188) {
    ASSERT_EQ(sender.SendTo(stream.data() + at, 7 * 188, {loopback, port}), 0);
    if (at % (7 * 188 * 20) == 0) {
      platform::Event nap(false, false);
      nap.Wait(1);  // loopback drops nothing at this pace
    }
  }
  testing::Bytes received;
  BlockQueue& queue = receiver->rawQueue();
  const uint64_t started = platform::TickCount64();
  while (received.size() < stream.size() && platform::TickCount64() - started < 5000) {
    while (PacketBlock* block = queue.Front()) {
      received.insert(received.end(), block->data + block->offset, block->data + block->length);
      queue.PopFront();
    }
    queue.dataEvent().Wait(20);
  }
  EXPECT_EQ(received, stream) << "a partly filled buffer is handed on when the sender pauses";
  receiver->StopReceiving();
  EXPECT_TRUE(receiver->finished());
  EXPECT_EQ(lines.Count("Finished reading UDP.\n"), 1);
}

// Wine binds a UDP socket to the wildcard address whatever address it is
// asked for, so a bind failure can be provoked only on a real system.
#ifndef _WIN32
TEST(UdpReceive, ABindFailureAnswers0x801) {
  const uint32_t loopback = platform::HostToNetwork32(0x7F000001);
  auto receiver = std::make_unique<CReceiver>();
  // An address of no local interface cannot be bound.
  receiver->SetMulticastSource(0, platform::HostToNetwork32(0xC0000201), -1,
                               platform::HostToNetwork16(1234));
  EXPECT_EQ(receiver->SocketInit(), kUdpBindFailed);
  (void)loopback;
}
#endif

}  // namespace
}  // namespace velmora::net
