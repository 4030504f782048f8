// The HTTP receive loop against a server of the test's own that answers
// well, badly or not at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/receiver.h"
#include "net_test_support.h"
#include "platform/tick.h"

namespace velmora::net {
namespace {

using testing::ScriptedServer;

// Sends text in pieces of piece bytes (0: at once).
void SendIn(platform::Socket& connection, const std::string& text, size_t piece = 0) {
  if (piece == 0) piece = text.size();
  for (size_t at = 0; at < text.size(); at += piece) {
    connection.SendAll(text.data() + at, static_cast<int32_t>(std::min(piece, text.size() - at)));
  }
}

// Runs a receiver against the server until its loop ends; answers the bytes
// it queued and how long it took.
std::string ReceiveAll(ScriptedServer& server, uint64_t& elapsedMs,
                       const std::string& authorization = "") {
  auto receiver = std::make_unique<CReceiver>();
  EXPECT_EQ(receiver->SetHttpRequest("127.0.0.1", std::to_string(server.port()), authorization,
                                     "/live.ts", "a=1"),
            kOk);
  EXPECT_EQ(receiver->SocketInit(), kOk);
  const uint64_t started = platform::TickCount64();
  EXPECT_TRUE(receiver->StartReceiving());
  std::string body;
  BlockQueue& queue = receiver->rawQueue();
  while (platform::TickCount64() - started < 15000) {
    const bool finished = receiver->finished();
    while (PacketBlock* block = queue.Front()) {
      body.append(reinterpret_cast<const char*>(block->data + block->offset),
                  static_cast<size_t>(block->length - block->offset));
      queue.PopFront();
    }
    if (finished) break;
    queue.dataEvent().Wait(20);
  }
  elapsedMs = platform::TickCount64() - started;
  EXPECT_TRUE(receiver->finished()) << "the receive loop did not end";
  receiver->StopReceiving();
  return body;
}

std::string Payload(size_t size) {
  std::string payload(size, 0);
  for (size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 7 + i / 251);
  return payload;
}

std::string Chunked(const std::string& body, size_t chunk) {
  static const char kDigits[] = "0123456789abcdef";
  std::string wire;
  for (size_t at = 0; at < body.size(); at += chunk) {
    const size_t size = std::min(chunk, body.size() - at);
    std::string hex;
    for (size_t v = size; v > 0; v /= 16) hex.insert(hex.begin(), kDigits[v % 16]);
    wire += hex + "\r\n" + body.substr(at, size) + "\r\n";
  }
  return wire;
}

const std::string kOkHeader = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n";
const std::string kChunkedHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(HttpReceive, SendsTheRequestAndQueuesAPlainBodyUntilTheServerCloses) {
  testing::CapturedLines lines;
  const std::string body = Payload(180000);
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    SendIn(connection, kOkHeader + body);
  });
  uint64_t elapsed = 0;
  EXPECT_EQ(ReceiveAll(server, elapsed), body);
  EXPECT_EQ(server.request(), "GET /live.ts?a=1 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(lines.Contains("Http: Server returned 200 OK.\n"));
  EXPECT_EQ(lines.Count("Finished reading HTTP.\n"), 1);
}

TEST(HttpReceive, TakesAHeaderSentOneByteAtATime) {
  const std::string body = Payload(70000);
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    SendIn(connection, kChunkedHeader, 1);
    SendIn(connection, Chunked(body, 5000) + "0\r\n\r\n");
  });
  uint64_t elapsed = 0;
  EXPECT_EQ(ReceiveAll(server, elapsed), body);
}

TEST(HttpReceive, DecodesChunksWhoseFramingArrivesOneByteAtATime) {
  const std::string body = Payload(120000);
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    SendIn(connection, kChunkedHeader);
    const std::string wire = Chunked(body, 30011);
    // Size lines and closing line ends byte by byte, data in runs.
    size_t at = 0;
    while (at < wire.size()) {
      const size_t line = wire.find("\r\n", at);
      const size_t end = line == std::string::npos ? wire.size() : line + 2;
      SendIn(connection, wire.substr(at, end - at), end - at > 64 ? 0 : 1);
      at = end;
    }
    SendIn(connection, "0\r\n\r\n", 1);
  });
  testing::CapturedLines lines;
  uint64_t elapsed = 0;
  EXPECT_EQ(ReceiveAll(server, elapsed), body);
  EXPECT_TRUE(lines.Contains("Http: Server will send chunked data.\n"));
}

struct HostileCase {
  const char* description;
  std::string answer;        // sent at once, then the connection closes
  std::string expectedBody;  // what reaches the queue
  const char* expectedLine;  // a line the loop must write
};

class HttpHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HttpHostile, EndsCleanlyKeepingWhatCameBefore) {
  const HostileCase& c = GetParam();
  testing::CapturedLines lines;
  ScriptedServer server(
      [&](platform::Socket& connection, const std::string&) { SendIn(connection, c.answer); });
  uint64_t elapsed = 0;
  EXPECT_EQ(ReceiveAll(server, elapsed), c.expectedBody);
  EXPECT_TRUE(lines.Contains(c.expectedLine)) << c.expectedLine;
  EXPECT_EQ(lines.Count("Finished reading HTTP.\n"), 1);
  EXPECT_LT(elapsed, 2500u) << "a closed connection is noticed at once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpHostile,
    ::testing::Values(
        HostileCase{"not_200", "HTTP/1.1 403 Forbidden\r\n\r\nsecret", "",
                    "Http: Didn't receive expected 200 OK response\n"},
        HostileCase{"closed_before_header_ends", "HTTP/1.1 200 OK\r\nServer", "",
                    "Http: Server closed the connection.\n"},
        HostileCase{"header_never_ends", "HTTP/1.1 200 OK\r\n" + std::string(60000, 'x'), "",
                    "Http: Response header too long.\n"},
        HostileCase{"bad_chunk_size", kChunkedHeader + "5\r\nhello\r\nzz\r\nworld\r\n", "hello",
                    "Http: Malformed chunk size.\n"},
        HostileCase{"chunk_size_overflow", kChunkedHeader + "5\r\nhello\r\n1FFFFFFFF\r\nxx",
                    "hello", "Http: Malformed chunk size.\n"},
        HostileCase{"closed_inside_a_chunk", kChunkedHeader + "5\r\nhello\r\n100\r\nwor",
                    "hellowor", "Http: Server closed the connection.\n"},
        HostileCase{"closed_with_nothing_sent", "", "", "Http: Server closed the connection.\n"}),
    [](const ::testing::TestParamInfo<HostileCase>& row) { return row.param.description; });

TEST(HttpReceive, GivesUpOnAStalledServerWithinTheRetrievalLimit) {
  testing::CapturedLines lines;
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    SendIn(connection, kOkHeader + "abc");
    const uint64_t started = platform::TickCount64();
    while (!server.released() && platform::TickCount64() - started < 10000) {
      platform::Event nap(false, false);
      nap.Wait(20);
    }
  });
  uint64_t elapsed = 0;
  EXPECT_EQ(ReceiveAll(server, elapsed), "abc");
  server.Release();
  EXPECT_TRUE(lines.Contains("Http: Server stalled.\n"));
  EXPECT_LT(elapsed, 4500u);
}

TEST(HttpReceive, NeverWritesTheAuthorizationInADebugLine) {
  testing::CapturedLines lines;
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    SendIn(connection, "HTTP/1.1 401 Unauthorized\r\n\r\n");
  });
  uint64_t elapsed = 0;
  ReceiveAll(server, elapsed, "Basic c2VjcmV0OnNlY3JldA==");
  EXPECT_NE(server.request().find("Authorization: Basic c2VjcmV0OnNlY3JldA==\r\n"),
            std::string::npos);
  ASSERT_FALSE(lines.lines().empty());
  for (const std::string& line : lines.lines()) {
    EXPECT_EQ(line.find("c2VjcmV0"), std::string::npos) << line;
  }
}

TEST(HttpReceive, RefusedConnectionEndsTheLoopWithTheWinsockNumber) {
  testing::CapturedLines lines;
  platform::Socket probe;
  ASSERT_EQ(probe.OpenTcp(), 0);
  ASSERT_EQ(probe.Bind({platform::HostToNetwork32(0x7F000001), 0}), 0);
  platform::Ipv4Endpoint bound;
  probe.LocalEndpoint(bound);
  probe.Close();  // nobody listens on that port now
  auto receiver = std::make_unique<CReceiver>();
  receiver->SetHttpRequest("127.0.0.1", std::to_string(platform::NetworkToHost16(bound.port)), "",
                           "/", "");
  ASSERT_EQ(receiver->SocketInit(), kOk);
  ASSERT_TRUE(receiver->StartReceiving());
  const uint64_t started = platform::TickCount64();
  while (!receiver->finished() && platform::TickCount64() - started < 5000) {
    platform::Event nap(false, false);
    nap.Wait(10);
  }
  EXPECT_TRUE(receiver->finished());
  EXPECT_TRUE(lines.Contains("Invalid socket.\n"));
  EXPECT_TRUE(lines.Contains("Winsock error: 10061\n"));
}

}  // namespace
}  // namespace velmora::net
