// The HTTP receive loop against a server of the test's own that answers
// well, badly or not at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/http_receiver.h"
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

struct Received {
  std::string body;
  std::vector<size_t> gaps;  // where blocks after a gap begin in body
  Result failure = kOk;
};

// Runs a receiver against the server until its loop ends; answers the bytes
// it queued and how long it took. Lost connections are not made anew unless
// reconnectMs says so.
Received ReceiveFrom(ScriptedServer& server, uint64_t& elapsedMs, uint32_t reconnectMs,
                     const std::string& authorization = "") {
  Received got;
  auto receiver = std::make_unique<CHttpReceiver>();
  receiver->SetReconnectLimit(reconnectMs);
  EXPECT_EQ(receiver->SetHttpRequest("127.0.0.1", std::to_string(server.port()), authorization,
                                     "/live.ts", "a=1"),
            kOk);
  EXPECT_EQ(receiver->SocketInit(), kOk);
  const uint64_t started = platform::TickCount64();
  EXPECT_TRUE(receiver->StartReceiving());
  BlockQueue& queue = receiver->rawQueue();
  while (platform::TickCount64() - started < 15000) {
    const bool finished = receiver->finished();
    while (PacketBlock* block = queue.Front()) {
      if (receiver->TakeGap(*block)) got.gaps.push_back(got.body.size());
      got.body.append(reinterpret_cast<const char*>(block->data + block->offset),
                      static_cast<size_t>(block->length - block->offset));
      queue.PopFront();
    }
    if (finished) break;
    queue.dataEvent().Wait(20);
  }
  elapsedMs = platform::TickCount64() - started;
  EXPECT_TRUE(receiver->finished()) << "the receive loop did not end";
  got.failure = receiver->failure();
  receiver->StopReceiving();
  return got;
}

std::string ReceiveAll(ScriptedServer& server, uint64_t& elapsedMs,
                       const std::string& authorization = "") {
  return ReceiveFrom(server, elapsedMs, 0, authorization).body;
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
  Result failure;            // what the receiver tells of it
};

class HttpHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HttpHostile, EndsCleanlyKeepingWhatCameBefore) {
  const HostileCase& c = GetParam();
  testing::CapturedLines lines;
  ScriptedServer server(
      [&](platform::Socket& connection, const std::string&) { SendIn(connection, c.answer); });
  uint64_t elapsed = 0;
  const Received got = ReceiveFrom(server, elapsed, 0);
  EXPECT_EQ(got.body, c.expectedBody);
  EXPECT_EQ(got.failure, c.failure);
  EXPECT_TRUE(lines.Contains(c.expectedLine)) << c.expectedLine;
  EXPECT_EQ(lines.Count("Finished reading HTTP.\n"), 1);
  EXPECT_LT(elapsed, 2500u) << "a closed connection is noticed at once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpHostile,
    ::testing::Values(
        HostileCase{"not_200", "HTTP/1.1 403 Forbidden\r\n\r\nsecret", "",
                    "Http: Didn't receive expected 200 OK response: 403 Forbidden\n",
                    HttpStatusResult(403)},
        HostileCase{"junk_before_the_status_code", "XXXXXXXXX200 OKAY\r\n\r\nsecret", "",
                    "Http: The answer is not an HTTP/1.x response.\n", kHttpInvalidResponse},
        HostileCase{
            "compression_before_chunked",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
            "", "Http: Transfer coding not supported: gzip\n", kHttpInvalidResponse},
        HostileCase{"closed_before_header_ends", "HTTP/1.1 200 OK\r\nServer", "",
                    "Http: Server closed the connection.\n", kHttpConnectionClosed},
        HostileCase{"header_never_ends", "HTTP/1.1 200 OK\r\n" + std::string(110000, 'x'), "",
                    "Http: Response header too long.\n", kHttpInvalidResponse},
        // Longer than one receive length: it spans two receive buffers' worth.
        HostileCase{"header_longer_than_a_receive_length",
                    "HTTP/1.1 200 OK\r\nSet-Cookie: " + std::string(70000, 'c') +
                        "\r\nContent-Length: 5\r\n\r\nhello",
                    "hello", "Http: Server returned 200 OK.\n", kOk},
        HostileCase{"content_length_reached", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello",
                    "hello", "Finished reading HTTP.\n", kOk},
        HostileCase{"closed_before_content_length",
                    "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nhello", "hello",
                    "Http: Server closed the connection.\n", kHttpConnectionClosed},
        HostileCase{"last_chunk", kChunkedHeader + "5\r\nhello\r\n0\r\n\r\n", "hello",
                    "Finished reading HTTP.\n", kOk},
        HostileCase{"bad_chunk_size", kChunkedHeader + "5\r\nhello\r\nzz\r\nworld\r\n", "hello",
                    "Http: Malformed chunk size.\n", kHttpInvalidResponse},
        HostileCase{"chunk_size_overflow", kChunkedHeader + "5\r\nhello\r\n1FFFFFFFF\r\nxx",
                    "hello", "Http: Malformed chunk size.\n", kHttpInvalidResponse},
        HostileCase{"closed_inside_a_chunk", kChunkedHeader + "5\r\nhello\r\n100\r\nwor",
                    "hellowor", "Http: Server closed the connection.\n", kHttpConnectionClosed},
        HostileCase{"closed_with_nothing_sent", "", "", "Http: Server closed the connection.\n",
                    kHttpConnectionClosed}),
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
  const Received got = ReceiveFrom(server, elapsed, 0);
  EXPECT_EQ(got.body, "abc");
  EXPECT_EQ(got.failure, kHttpTimeout);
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
  auto receiver = std::make_unique<CHttpReceiver>();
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
  EXPECT_EQ(receiver->failure(), platform::ResultFromWinsock(platform::kWsaeConnectionRefused));
  EXPECT_FALSE(lines.Contains("Http: Connection lost")) << "a first connection is not tried again";
}

TEST(HttpReceive, AHostThatDoesNotResolveIsToldApart) {
  testing::CapturedLines lines;
  auto receiver = std::make_unique<CHttpReceiver>();
  receiver->SetHttpRequest("no-such-host.invalid", "80", "", "/", "");
  ASSERT_EQ(receiver->SocketInit(), kOk);
  ASSERT_TRUE(receiver->StartReceiving());
  const uint64_t started = platform::TickCount64();
  while (!receiver->finished() && platform::TickCount64() - started < 15000) {
    platform::Event nap(false, false);
    nap.Wait(10);
  }
  EXPECT_TRUE(receiver->finished());
  EXPECT_TRUE(lines.Contains("Http: Cannot resolve the host.\n"));
  EXPECT_TRUE(lines.Contains("Winsock error: 11001\n") || lines.Contains("Winsock error: 11002\n"));
  const Result failure = receiver->failure();
  EXPECT_TRUE(failure == platform::ResultFromWinsock(platform::kWsaHostNotFound) ||
              failure == platform::ResultFromWinsock(platform::kWsaTryAgain))
      << std::hex << failure;
}

// How the first connection ends, mid-body.
enum class Loss { kReset, kClose, kStall };

struct LossCase {
  const char* description;
  Loss loss;
  const char* line;  // what the loop says of it
};

class HttpReconnect : public ::testing::TestWithParam<LossCase> {};

// A connection lost mid-body is made anew after 0.5 s; the body goes on with
// the second response's, and the first block of it is marked as behind a gap.
TEST_P(HttpReconnect, GoesOnWithANewConnection) {
  const LossCase& c = GetParam();
  testing::CapturedLines lines;
  const std::string first = Payload(70000);
  const std::string second = Payload(30000).substr(1000);
  ScriptedServer server(
      [&](platform::Socket& connection, const std::string&) {
        if (server.connection() > 0) {
          SendIn(connection, kChunkedHeader + Chunked(second, 7000) + "0\r\n\r\n");
          return;
        }
        SendIn(connection, kOkHeader + first);
        if (c.loss == Loss::kReset) {
          platform::Event nap(false, false);
          nap.Wait(300);  // the bytes reach the receiver before the reset
          connection.Reset();
        }
        // Connections are served one after the other: the stalled one ends
        // once the receiver has left it (after 3 s) and tries again.
        const uint64_t started = platform::TickCount64();
        while (c.loss == Loss::kStall && !server.released() &&
               platform::TickCount64() - started < kStallLimitMs + 600) {
          platform::Event nap(false, false);
          nap.Wait(20);
        }
      },
      2);
  uint64_t elapsed = 0;
  const Received got = ReceiveFrom(server, elapsed, 10000);
  server.Release();
  EXPECT_EQ(got.body.size(), first.size() + second.size());
  EXPECT_TRUE(got.body == first + second);
  EXPECT_EQ(got.gaps, std::vector<size_t>{first.size()});
  EXPECT_EQ(got.failure, kOk) << "the last chunk ended the body";
  EXPECT_TRUE(lines.Contains(c.line)) << c.line;
  EXPECT_EQ(lines.Count("Http: Connection lost; try 1 to reconnect in 500 ms.\n"), 1);
  EXPECT_FALSE(lines.Contains("try 2")) << "the first try succeeded";
  EXPECT_GE(elapsed, 500u);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, HttpReconnect,
    ::testing::Values(LossCase{"reset", Loss::kReset, "Winsock error: 10054\n"},
                      LossCase{"closed_mid_body", Loss::kClose,
                               "Http: Server closed the connection.\n"},
                      LossCase{"stalled", Loss::kStall, "Http: Server stalled.\n"}),
    [](const ::testing::TestParamInfo<LossCase>& row) { return row.param.description; });

// With nobody listening any more the tries go on, 0.5, 1, 2 s apart, until
// the limit; the failure then is the last try's.
TEST(HttpReconnect, GivesUpAtTheLimitWithTheLastTrysReason) {
  testing::CapturedLines lines;
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    SendIn(connection, kOkHeader + "abc");
  });
  uint64_t elapsed = 0;
  const Received got = ReceiveFrom(server, elapsed, 2500);
  EXPECT_EQ(got.body, "abc");
  EXPECT_EQ(got.failure, platform::ResultFromWinsock(platform::kWsaeConnectionRefused));
  EXPECT_EQ(lines.Count("Http: Connection lost; try 1 to reconnect in 500 ms.\n"), 1);
  EXPECT_EQ(lines.Count("Http: Connection lost; try 2 to reconnect in 1000 ms.\n"), 1);
  EXPECT_TRUE(lines.Contains("Http: Connection lost; try 3 to reconnect in "));
  EXPECT_FALSE(lines.Contains("try 4"));
  EXPECT_TRUE(lines.Contains("Http: Gave up reconnecting.\n"));
  EXPECT_EQ(lines.Count("Finished reading HTTP.\n"), 1);
  EXPECT_GE(elapsed, 2400u);
  EXPECT_LT(elapsed, 4000u);
}

// A body that ended where its response said is not read again.
TEST(HttpReconnect, NeverAfterTheAnnouncedEnd) {
  testing::CapturedLines lines;
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    SendIn(connection, "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc");
  });
  uint64_t elapsed = 0;
  const Received got = ReceiveFrom(server, elapsed, 10000);
  EXPECT_EQ(got.body, "abc");
  EXPECT_EQ(got.failure, kOk);
  EXPECT_FALSE(lines.Contains("Http: Connection lost"));
  EXPECT_LT(elapsed, 2000u);
}

}  // namespace
}  // namespace velmora::net
