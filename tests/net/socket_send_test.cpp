// A bounded send to a peer that stops reading: the server's thread gets its
// answer back within the limit instead of waiting on the peer for good.
#include <gtest/gtest.h>

#include <vector>

#include "platform/socket.h"
#include "platform/tick.h"

namespace velmora::testing {
namespace {

TEST(SocketSend, APeerThatNeverReadsEndsTheSendAtItsLimit) {
  ASSERT_EQ(platform::NetworkStartup(), 0);
  platform::Socket listener;
  ASSERT_EQ(listener.OpenTcp(), 0);
  platform::Ipv4Endpoint local;
  local.address = platform::HostToNetwork32(0x7F000001u);
  ASSERT_EQ(listener.Bind(local), 0);
  ASSERT_EQ(listener.Listen(1), 0);
  platform::Ipv4Endpoint bound;
  ASSERT_EQ(listener.LocalEndpoint(bound), 0);
  platform::Socket client;
  ASSERT_EQ(client.OpenTcp(), 0);
  ASSERT_EQ(client.Connect(bound, 5000), 0);
  platform::Socket served;
  ASSERT_EQ(listener.Accept(served, 5000), 0);
  // Far more than the two sockets' buffers hold; the client reads nothing.
  const std::vector<uint8_t> answer(64u << 20, 0x47);
  const uint64_t started = platform::TickCount64();
  EXPECT_EQ(served.SendAllWithin(answer.data(), static_cast<int32_t>(answer.size()), 300),
            platform::kWsaeTimedOut);
  EXPECT_LT(platform::TickCount64() - started, 5000u);
  // A peer that reads gets all of a small answer.
  const char small[] = "HTTP/1.1 200 OK\r\n\r\n";
  platform::Socket second;
  ASSERT_EQ(second.OpenTcp(), 0);
  ASSERT_EQ(second.Connect(bound, 5000), 0);
  platform::Socket servedSecond;
  ASSERT_EQ(listener.Accept(servedSecond, 5000), 0);
  EXPECT_EQ(servedSecond.SendAllWithin(small, sizeof small - 1, 300), 0);
  char got[64] = {};
  int32_t error = 0;
  EXPECT_EQ(second.Receive(got, sizeof got, 5000, error), static_cast<int32_t>(sizeof small - 1));
  platform::NetworkCleanup();
}

}  // namespace
}  // namespace velmora::testing
