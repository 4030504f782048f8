// The UDP receive loop over loopback, with a sender of the test's own.
#include <gtest/gtest.h>

#include <memory>

#include "net/udp_receiver.h"
#include "net_test_support.h"
#include "platform/tick.h"
#include "support/ts_writer.h"

namespace velmora::net {
namespace {

// Binds to port 0 and reads back the system's choice. The port stays in network byte order, which
// is how SetMulticastSource and SendTo are given it below.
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
  auto receiver = std::make_unique<CUdpReceiver>();
  receiver->SetMulticastSource(0, loopback, -1, port);
  // The socket is set up before the first send, so datagrams sent early have somewhere to wait.
  ASSERT_EQ(receiver->SocketInit(), kOk);
  EXPECT_TRUE(lines.Contains("Socket receive buffer: "));
  ASSERT_TRUE(receiver->StartReceiving());

  // 1400 packets in datagrams of 7 make 200 sends of 1316 bytes, 263200 bytes in all.
  const testing::Bytes stream = testing::NumberedPackets(7 * 200);
  platform::Socket sender;
  ASSERT_EQ(sender.OpenUdp(), 0);
  for (size_t at = 0; at < stream.size(); at += 7 * 188) {
    ASSERT_EQ(sender.SendTo(stream.data() + at, 7 * 188, {loopback, port}), 0);
    // True for every 20th datagram, at byte 0, 26320, 52640 and so on. Nobody sets the event, so
    // the wait simply runs out after 1 ms.
    if (at % (7 * 188 * 20) == 0) {
      platform::Event nap(false, false);
      nap.Wait(1);  // loopback drops nothing at this pace
    }
  }
  testing::Bytes received;
  BlockQueue& queue = receiver->rawQueue();
  const uint64_t started = platform::TickCount64();
  // The 5 second bound turns a lost datagram into a failed comparison instead of an endless loop.
  while (received.size() < stream.size() && platform::TickCount64() - started < 5000) {
    while (PacketBlock* block = queue.Front()) {
      // length is the end position within data, not a count from offset: the bytes of a block are
      // those from offset up to length. They are copied before PopFront, after which the block is
      // not touched.
      received.insert(received.end(), block->data + block->offset, block->data + block->length);
      queue.PopFront();
    }
    // The 20 ms limit brings the loop back to its deadline check even when no more data is
    // signalled.
    queue.dataEvent().Wait(20);
  }
  EXPECT_EQ(received, stream) << "a partly filled buffer is handed on when the sender pauses";
  receiver->StopReceiving();
  EXPECT_TRUE(receiver->finished());
  EXPECT_EQ(lines.Count("Finished reading UDP.\n"), 1);
}

struct DatagramCase {
  const char* description;
  int32_t size;
};

class UdpDatagramSize : public ::testing::TestWithParam<DatagramCase> {};

// A sender may pack any number of packets into a datagram: none of any size
// an IPv4 datagram can have may end the capture.
TEST_P(UdpDatagramSize, ReceivesEveryDatagramWhole) {
  // Sends six datagrams of one size and gathers the queue's blocks until as many bytes have come
  // back. Block borders need not match datagram borders, as the bytes are compared as one run.
  const int32_t size = GetParam().size;
  const uint32_t loopback = platform::HostToNetwork32(0x7F000001);
  const uint16_t port = FreeUdpPort();
  auto receiver = std::make_unique<CUdpReceiver>();
  receiver->SetMulticastSource(0, loopback, -1, port);
  ASSERT_EQ(receiver->SocketInit(), kOk);
  ASSERT_TRUE(receiver->StartReceiving());
  platform::Socket sender;
  ASSERT_EQ(sender.OpenUdp(), 0);
  testing::Bytes sent;
  for (int i = 0; i < 6; ++i) {
    testing::Bytes datagram(static_cast<size_t>(size));
    for (size_t at = 0; at < datagram.size(); ++at) {
      // The index i shifts the pattern, so neighbouring datagrams differ and a swap or repeat
      // shows up. Byte 20 of datagram 1 is 261, stored as 5.
      datagram[at] = static_cast<uint8_t>(at * 13 + static_cast<size_t>(i));
    }
    ASSERT_EQ(sender.SendTo(datagram.data(), size, {loopback, port}), 0);
    sent.insert(sent.end(), datagram.begin(), datagram.end());
    platform::Event nap(false, false);
    // An event nobody sets serves as a 2 ms pause between sends, leaving the receiver time to take
    // the datagram in.
    nap.Wait(2);
  }
  testing::Bytes received;
  BlockQueue& queue = receiver->rawQueue();
  const uint64_t started = platform::TickCount64();
  while (received.size() < sent.size() && platform::TickCount64() - started < 5000) {
    while (PacketBlock* block = queue.Front()) {
      received.insert(received.end(), block->data + block->offset, block->data + block->length);
      queue.PopFront();
    }
    queue.dataEvent().Wait(20);
  }
  // Must be asked before StopReceiving, since finished() is expected to be true after a stop and
  // could no longer tell whether a datagram ended the loop.
  EXPECT_FALSE(receiver->finished()) << "the receive loop ended";
  // The sizes are compared first, so a loss shows as two numbers, apart from a difference in
  // content.
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
  receiver->StopReceiving();
}

// 65507 is the 65535 bytes of the largest IPv4 packet less 20 for the IP header and 8 for the UDP
// header.
INSTANTIATE_TEST_SUITE_P(Sizes, UdpDatagramSize,
                         ::testing::Values(DatagramCase{"seven_packets", 7 * 188},
                                           DatagramCase{"one_above_the_receive_length", 50009},
                                           DatagramCase{"largest_ipv4_payload", 65507}),
                         [](const ::testing::TestParamInfo<DatagramCase>& row) {
                           return std::string(row.param.description);
                         });

// Wine binds a UDP socket to the wildcard address whatever address it is
// asked for, so a bind failure can be provoked only on a real system.
#ifndef _WIN32
TEST(UdpReceive, ABindFailureAnswers0x801) {
  const uint32_t loopback = platform::HostToNetwork32(0x7F000001);
  auto receiver = std::make_unique<CUdpReceiver>();
  // An address of no local interface cannot be bound.
  receiver->SetMulticastSource(0, platform::HostToNetwork32(0xC0000201), -1,
                               platform::HostToNetwork16(1234));
  EXPECT_EQ(receiver->SocketInit(), kUdpBindFailed);
  (void)loopback;
}
#endif

}  // namespace
}  // namespace velmora::net
