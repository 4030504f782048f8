// The packet-source contract over the network sources (the file, host stream
// and fake cases are in tests/component/packet_source_contract_test.cpp):
// the real stream sent plainly over UDP, in RTP datagrams, and over HTTP with
// a Content-Length and chunked gives the catalogue and the subtitles of the
// plain file (PID, PTS, result and image; times depend on where a live
// source joins the program clock).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "live_object_support.h"
#include "platform/event.h"

namespace velmora::testing {
namespace {

enum class Carriage { kUdp, kRtp, kHttp, kHttpChunked };

struct ContractCase {
  std::string description;
  Carriage carriage;
};

// Datagrams of seven packets to port on loopback, about 100 Mbit/s; RTP with
// a 12-byte header and consecutive sequence numbers.
void SendDatagrams(const Bytes& stream, bool rtp, uint16_t port, std::atomic<bool>& done) {
  platform::Socket sender;
  EXPECT_EQ(sender.OpenUdp(), 0);
  const platform::Ipv4Endpoint to{platform::HostToNetwork32(0x7F000001),
                                  platform::HostToNetwork16(port)};
  platform::Event nap(false, false);
  uint16_t sequence = 0;
  for (size_t at = 0, n = 1; at + 7 * 188 <= stream.size(); at += 7 * 188, ++n) {
    Bytes d;
    if (rtp) {
      d = {0x80,
           33,
           static_cast<uint8_t>(sequence >> 8),
           static_cast<uint8_t>(sequence),
           0,
           0,
           0,
           0,
           0x12,
           0x34,
           0x56,
           0x78};
      ++sequence;
    }
    d.insert(d.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
             stream.begin() + static_cast<std::ptrdiff_t>(at + 7 * 188));
    sender.SendTo(d.data(), static_cast<int32_t>(d.size()), to);
    if (n % 10 == 0) nap.Wait(1);
  }
  done.store(true);
}

// The body as HTTP/1.1 chunks of 65536 bytes (RFC 9112 7.1), without the last.
std::string Chunked(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t at = 0; at < size; at += 65536) {
    const size_t n = std::min<size_t>(65536, size - at);
    char head[16];
    std::snprintf(head, sizeof head, "%zx\r\n", n);
    out += head;
    out.append(reinterpret_cast<const char*>(data + at), n);
    out += "\r\n";
  }
  return out;
}

class LiveSourceContract : public ::testing::TestWithParam<ContractCase> {};

TEST_P(LiveSourceContract, GivesTheCatalogueAndSubtitlesOfThePlainFile) {
  const ContractCase& c = GetParam();
  const Bytes plain = ReadStream();
  ASSERT_FALSE(plain.empty());
  const Reference reference = FromFile(plain);
  ASSERT_GE(reference.subtitles.size(), 42u);
  const Bytes sent = WithLeadIn(plain, reference.pids, 3000000);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  std::string catalogue;
  std::vector<PulledSubtitle> live;

  if (c.carriage == Carriage::kUdp || c.carriage == Carriage::kRtp) {
    const uint16_t port = FreePort(/*tcp=*/false);
    ASSERT_EQ(object->SetMulticastSource(0, platform::HostToNetwork32(0x7F000001), -1, port), S_OK);
    EXPECT_EQ(object->Analyze(), E_VELMORA_TIMEOUT);
    std::atomic<bool> done{false};
    std::thread sender(
        [&] { SendDatagrams(sent, c.carriage == Carriage::kRtp, port, std::ref(done)); });
    live = PullLive(
        object.get(), [&done] { return done.load(); }, true, catalogue);
    sender.join();
  } else {
    // The lead-in for the analysis; the stream once the host has selected,
    // as TCP then holds the server back instead of anything being lost.
    const size_t leadIn = sent.size() - plain.size();
    const bool chunked = c.carriage == Carriage::kHttpChunked;
    std::atomic<bool> selected{false};
    ScriptedServer server([&](platform::Socket& connection, const std::string&) {
      std::string header = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n";
      header += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                        : "Content-Length: " + std::to_string(sent.size()) + "\r\n\r\n";
      const std::string first =
          chunked ? Chunked(sent.data(), leadIn) : std::string(sent.begin(), sent.begin() + leadIn);
      connection.SendAll(header.data(), static_cast<int32_t>(header.size()));
      connection.SendAll(first.data(), static_cast<int32_t>(first.size()));
      platform::Event nap(false, false);
      for (int i = 0; i < 1000 && !selected.load(); ++i) nap.Wait(10);
      const std::string rest = chunked ? Chunked(sent.data() + leadIn, plain.size()) + "0\r\n\r\n"
                                       : std::string(sent.begin() + leadIn, sent.end());
      connection.SendAll(rest.data(), static_cast<int32_t>(rest.size()));
    });
    ASSERT_EQ(object->SetHttpSource("127.0.0.1", std::to_string(server.port()).c_str(), "",
                                    "live.ts", ""),
              S_OK);
    HRESULT analysis = E_VELMORA_TIMEOUT;
    for (int i = 0; i < 10 && analysis == E_VELMORA_TIMEOUT; ++i) analysis = object->Analyze();
    ASSERT_EQ(analysis, S_OK);
    for (uint32_t pid : reference.pids) {
      EXPECT_EQ(object->SelectSubtitleStream(pid, 0, 0, 0, 0, 1), S_OK);
    }
    platform::Event nap(false, false);
    nap.Wait(200);  // the first blocks are pushed once the host has selected
    selected.store(true);
    // Analyze and the selection again answer S_OK; then the pull.
    live = PullLive(
        object.get(), [] { return true; }, false, catalogue);
  }
  EXPECT_EQ(catalogue, reference.catalogue);
  ExpectSameSubtitles(live, reference.subtitles);
}

INSTANTIATE_TEST_SUITE_P(Sources, LiveSourceContract,
                         ::testing::Values(ContractCase{"Udp", Carriage::kUdp},
                                           ContractCase{"Rtp", Carriage::kRtp},
                                           ContractCase{"HttpContentLength", Carriage::kHttp},
                                           ContractCase{"HttpChunked", Carriage::kHttpChunked}),
                         [](const auto& row) { return row.param.description; });

}  // namespace
}  // namespace velmora::testing
