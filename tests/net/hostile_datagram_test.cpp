// The object over UDP from a hostile sender of the test's own: RTP datagrams
// mixed with junk datagrams, junk before the stream, and RTP headers longer
// than the framing search. Each datagram is read alone, detection is never
// final, so the subtitles are the file's.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "live_object_support.h"
#include "platform/event.h"

namespace velmora::testing {
namespace {

constexpr uint32_t kSsrc = 0x5EC0DE01;

struct HostileCase {
  std::string description;
  bool rtp;                 // RTP datagrams, else plain 1316-byte ones
  int32_t headerExtension;  // bytes of RTP header extension (a multiple of 4, with its 4-byte head)
  int32_t junkEvery;        // a junk datagram after every junkEvery-th datagram; 0: none
  uint32_t junkLeadMs;      // junk datagrams alone for this long before the stream
};

// The datagrams the sender sends, in order.
class Datagrams {
 public:
  explicit Datagrams(const HostileCase& c) : case_(c), random_(11) {}

  Bytes Stream(const uint8_t* packets, size_t count) {
    Bytes d;
    if (case_.rtp) {
      const bool extended = case_.headerExtension > 0;
      d = {static_cast<uint8_t>(extended ? 0x90 : 0x80),
           33,
           static_cast<uint8_t>(sequence_ >> 8),
           static_cast<uint8_t>(sequence_),
           0,
           0,
           0,
           0,
           static_cast<uint8_t>(kSsrc >> 24),
           static_cast<uint8_t>(kSsrc >> 16),
           static_cast<uint8_t>(kSsrc >> 8),
           static_cast<uint8_t>(kSsrc)};
      ++sequence_;
      if (extended) {
        const int32_t words = (case_.headerExtension - 4) / 4;
        d.insert(d.end(),
                 {0xBE, 0xDE, static_cast<uint8_t>(words >> 8), static_cast<uint8_t>(words)});
        d.insert(d.end(), static_cast<size_t>(words) * 4, 0x00);
      }
    }
    d.insert(d.end(), packets, packets + count * 188);
    return d;
  }

  // Junk in turn: an RTP header of the stream's SSRC whose extension length
  // runs far past the datagram; one with 15 CSRCs over random bytes; a few
  // random bytes.
  Bytes Junk() {
    Bytes d(1316);
    for (uint8_t& b : d) b = static_cast<uint8_t>(random_());
    const int kind = junkCount_++ % 3;
    if (kind == 2) {
      d.resize(3 + random_() % 20);
      return d;
    }
    d[0] = kind == 0 ? 0x90 : 0x8F;
    d[1] = 33;
    d[8] = static_cast<uint8_t>(kSsrc >> 24);
    d[9] = static_cast<uint8_t>(kSsrc >> 16);
    d[10] = static_cast<uint8_t>(kSsrc >> 8);
    d[11] = static_cast<uint8_t>(kSsrc);
    if (kind == 0) d[14] = d[15] = 0xFF;  // 65,535 words of extension
    return d;
  }

 private:
  HostileCase case_;
  std::mt19937 random_;
  uint16_t sequence_ = 0;
  int junkCount_ = 0;
};

// Sends the lead-in and the stream as datagrams of seven packets to port on
// loopback, about 100 Mbit/s, with junk as the case says.
void Send(const HostileCase& c, const Bytes& stream, uint16_t port, std::atomic<bool>& done) {
  platform::Socket sender;
  EXPECT_EQ(sender.OpenUdp(), 0);
  const platform::Ipv4Endpoint to{platform::HostToNetwork32(0x7F000001),
                                  platform::HostToNetwork16(port)};
  Datagrams datagrams(c);
  platform::Event nap(false, false);
  int sent = 0;
  auto send = [&](const Bytes& d) {
    sender.SendTo(d.data(), static_cast<int32_t>(d.size()), to);
    if (++sent % 10 == 0) nap.Wait(1);
  };
  const uint64_t started = platform::TickCount64();
  while (platform::TickCount64() - started < c.junkLeadMs) send(datagrams.Junk());
  for (size_t at = 0, n = 0; at + 7 * 188 <= stream.size(); at += 7 * 188, ++n) {
    send(datagrams.Stream(stream.data() + at, 7));
    if (c.junkEvery > 0 && n % c.junkEvery == 0) send(datagrams.Junk());
  }
  done.store(true);
}

class HostileDatagrams : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDatagrams, GiveTheSubtitlesOfTheFile) {
  const Bytes plain = ReadStream();
  ASSERT_FALSE(plain.empty());
  const Reference reference = FromFile(plain);
  ASSERT_GE(reference.subtitles.size(), 42u);
  const Bytes sent = WithLeadIn(plain, reference.pids, 3000000);

  const uint16_t port = FreePort(/*tcp=*/false);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->SetMulticastSource(0, platform::HostToNetwork32(0x7F000001), -1, port), S_OK);
  EXPECT_EQ(object->Analyze(), E_VELMORA_TIMEOUT);
  std::atomic<bool> done{false};
  std::thread sender([&] { Send(GetParam(), sent, port, done); });
  std::string catalogue;
  const std::vector<PulledSubtitle> live = PullLive(
      object.get(), [&done] { return done.load(); }, true, catalogue);
  sender.join();
  EXPECT_EQ(catalogue, reference.catalogue);
  ExpectSameSubtitles(live, reference.subtitles);
}

const HostileCase kCases[] = {
    // 3 % junk datagrams once lost up to 70 % of the subtitles.
    {"RtpWithThreePercentJunkDatagrams", true, 0, 33, 0},
    {"RtpAfterJunkDatagramsForAThirdOfASecond", true, 0, 0, 300},
    {"PlainAfterJunkDatagramsForTwoSeconds", false, 0, 0, 2000},
    // 12 + 300 bytes: the first sync byte lies beyond the 208 the search looks at.
    {"RtpWithA312ByteHeader", true, 300, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Udp, HostileDatagrams, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.description; });

}  // namespace
}  // namespace velmora::testing
