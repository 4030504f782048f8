// The object over real network sources: FFmpeg sends a real stream over UDP
// or serves it over HTTP with chunked transfer, and the object must give the
// catalogue, PTS and pixels that the same stream gives from a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "live_object_support.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace velmora::testing {
namespace {

class LiveObject : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg is missing: the network tests need it as the sender "
                                 "(scripts/install-deps.sh installs it)";
    plain_ = ReadStream();
    ASSERT_FALSE(plain_.empty());
    reference_ = FromFile(plain_);
    ASSERT_GE(reference_.subtitles.size(), 42u);
    sent_ = std::make_unique<TempFile>("sent.ts", WithLeadIn(plain_, reference_.pids, 3000000));
  }

  Bytes plain_;
  Reference reference_;
  std::unique_ptr<TempFile> sent_;
};

TEST_F(LiveObject, UdpFromFfmpegGivesTheSubtitlesOfTheFile) {
  const uint16_t port = FreePort(/*tcp=*/false);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->SetMulticastSource(0, platform::HostToNetwork32(0x7F000001), -1, port), S_OK);
  // The first Analyze starts the source; FFmpeg then sends the bytes as they
  // are, 1316 per datagram, paced so that loopback drops none.
  EXPECT_EQ(object->Analyze(), E_VELMORA_TIMEOUT);
  Peer sender("ffmpeg -hide_banner -loglevel error -f data -raw_packet_size 1316 -i '" +
              sent_->path() + "' -map 0 -c copy -f data 'udp://127.0.0.1:" + std::to_string(port) +
              "?pkt_size=1316&bitrate=60000000&fifo_size=120000' > /dev/null 2>&1");
  CapturedLines lines;
  std::string catalogue;
  const std::vector<PulledSubtitle> live = PullLive(object.get(), sender, true, catalogue);
  EXPECT_EQ(catalogue, reference_.catalogue);
  ExpectSameSubtitles(live, reference_.subtitles);
  EXPECT_EQ(object->Stop(), S_OK);
  // A stop in the push phase ends the receive loop first, then the thread
  // that cuts its bytes into packets.
  const std::vector<std::string> all = lines.lines();
  const auto at = [&](const char* line) { return std::find(all.begin(), all.end(), line); };
  ASSERT_NE(at("Finished reading UDP.\n"), all.end());
  ASSERT_NE(at("Parse&Push thread finished.\n"), all.end());
  EXPECT_LT(at("Finished reading UDP.\n"), at("Parse&Push thread finished.\n"));
}

TEST_F(LiveObject, ChunkedHttpFromFfmpegGivesTheSubtitlesOfTheFile) {
  const uint16_t port = FreePort(/*tcp=*/true);
  Peer server("ffmpeg -hide_banner -loglevel error -f data -raw_packet_size 65536 -i '" +
              sent_->path() + "' -map 0 -c copy -f data -listen 1 'http://127.0.0.1:" +
              std::to_string(port) + "/live.ts' > /dev/null 2>&1");
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->SetHttpSource("127.0.0.1", std::to_string(port).c_str(), "", "live.ts", ""),
            S_OK);
  CapturedLines lines;
  // FFmpeg may not listen yet: a refused connection ends the source (Analyze
  // says so), and a fresh source is tried again.
  const HRESULT refused = platform::ResultFromWinsock(platform::kWsaeConnectionRefused);
  HRESULT analysis = object->Analyze();
  for (int i = 0; i < 50 && analysis == refused; ++i) {
    platform::Event nap(false, false);
    nap.Wait(100);
    ASSERT_EQ(object->SetHttpSource("127.0.0.1", std::to_string(port).c_str(), "", "live.ts", ""),
              S_OK);
    analysis = object->Analyze();
  }
  std::string catalogue;
  const std::vector<PulledSubtitle> live = PullLive(object.get(), server, false, catalogue);
  EXPECT_TRUE(lines.Contains("Http: Server will send chunked data.\n"));
  EXPECT_EQ(catalogue, reference_.catalogue);
  ExpectSameSubtitles(live, reference_.subtitles);
}

// The subtitles of a file, analysed with the result expected.
std::vector<PulledSubtitle> FromFileAnalysedAs(const TempFile& file, HRESULT expected) {
  ComPtr<IVelmora> object;
  EXPECT_EQ(CreateVelmora(object), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  EXPECT_EQ(object->Analyze(), expected);
  return PullEverything(object.get());
}

// An object on a UDP port of loopback with its source started, and FFmpeg
// sending file there at bitrate.
std::unique_ptr<Peer> StartUdp(ComPtr<IVelmora>& object, const TempFile& file, int bitrate) {
  const uint16_t port = FreePort(/*tcp=*/false);
  EXPECT_EQ(CreateVelmora(object), S_OK);
  EXPECT_EQ(object->SetMulticastSource(0, platform::HostToNetwork32(0x7F000001), -1, port), S_OK);
  EXPECT_EQ(object->Analyze(), E_VELMORA_TIMEOUT);
  return std::make_unique<Peer>(
      "ffmpeg -hide_banner -loglevel error -f data -raw_packet_size 1316 -i '" + file.path() +
      "' -map 0 -c copy -f data 'udp://127.0.0.1:" + std::to_string(port) +
      "?pkt_size=1316&bitrate=" + std::to_string(bitrate) + "&fifo_size=120000' > /dev/null 2>&1");
}

// Subtitles received after the analysis ended are the file's last ones.
void ExpectTailOfFile(const std::vector<PulledSubtitle>& live,
                      const std::vector<PulledSubtitle>& file) {
  ASSERT_FALSE(live.empty());
  size_t at = 0;
  while (at < file.size() && !(file[at].pid == live[0].pid && file[at].pts == live[0].pts)) ++at;
  ASSERT_LT(at, file.size()) << "the first live subtitle is not in the file";
  const size_t end = std::min(file.size(), at + live.size());
  ExpectSameSubtitles(live, std::vector<PulledSubtitle>(file.begin() + static_cast<long>(at),
                                                        file.begin() + static_cast<long>(end)));
}

// A PMT that lists a stream which is never sent (a second audio off air):
// the probe cannot finish, yet the analysis ends within its limit with a
// partial catalogue, and the subtitles that come after it are the file's.
TEST(LiveObjectPartial, AStreamNeverSentStillLetsTheHostSelect) {
  ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg is missing: the network tests need it as the sender "
                               "(scripts/install-deps.sh installs it)";
  const Bytes plain = ReadStream();
  ASSERT_FALSE(plain.empty());
  Bytes withoutAudio;
  for (size_t p = 0; p + 188 <= plain.size(); p += 188) {
    const uint32_t pid = ((plain[p + 1] & 0x1F) << 8) | plain[p + 2];
    if (pid == 257) continue;  // the MPEG audio the PMT lists
    withoutAudio.insert(withoutAudio.end(), plain.begin() + static_cast<std::ptrdiff_t>(p),
                        plain.begin() + static_cast<std::ptrdiff_t>(p + 188));
  }
  TempFile file("without-audio.ts", withoutAudio);
  const std::vector<PulledSubtitle> reference = FromFileAnalysedAs(file, E_VELMORA_INCOMPLETE);
  ASSERT_GE(reference.size(), 42u);

  ComPtr<IVelmora> object;
  // About three times real time: the stream lasts some 11 s on the wire.
  const std::unique_ptr<Peer> sender = StartUdp(object, file, 9000000);
  const uint64_t started = platform::TickCount64();
  HRESULT analysis = E_VELMORA_TIMEOUT;
  for (int i = 0; i < 10 && analysis == E_VELMORA_TIMEOUT; ++i) analysis = object->Analyze();
  EXPECT_EQ(analysis, E_VELMORA_INCOMPLETE);
  EXPECT_LT(platform::TickCount64() - started, 9000u) << "the analysis limit is 5 s of data";
  // The catalogue can be read and the subtitle streams selected.
  EXPECT_EQ(SubtitlePids(object.get()), (std::set<uint32_t>{258, 259}));
  std::string catalogue;
  const std::vector<PulledSubtitle> live =
      PullLive(object.get(), *sender, true, catalogue, E_VELMORA_INCOMPLETE);
  EXPECT_NE(catalogue.find("257"), std::string::npos) << catalogue;
  EXPECT_GE(live.size(), 6u);
  ExpectTailOfFile(live, reference);
}

// A muxer that writes a wrong CRC_32 on every table: each copy of the PAT,
// PMT and SDT fails, so nothing passes or can be repaired. A file falls back
// to the first complete reading at its end; a network analysis does so at its
// limit and reads on for the streams those tables name.
TEST(LiveObjectPartial, TablesThatAllFailTheirCrcAreTakenAtTheLimit) {
  ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg is missing: the network tests need it as the sender "
                               "(scripts/install-deps.sh installs it)";
  Bytes stream = ReadStream();
  ASSERT_FALSE(stream.empty());
  int broken = 0;
  for (size_t p = 0; p + 188 <= stream.size(); p += 188) {
    uint8_t* packet = stream.data() + p;
    const uint32_t pid = ((packet[1] & 0x1F) << 8) | packet[2];
    const bool start = (packet[1] & 0x40) != 0;
    if (!start || (pid != 0 && pid != 32 && pid != 17) || (packet[3] & 0x10) == 0) continue;
    // GStreamer's muxer pads its table packets with an adaptation field.
    const size_t payload = (packet[3] & 0x20) != 0 ? 5 + size_t{packet[4]} : 4;
    if (payload >= 188) continue;
    const size_t section = payload + 1 + packet[payload];
    if (section + 3 > 188) continue;
    const size_t end = section + 3 + (((packet[section + 1] & 0x0F) << 8) | packet[section + 2]);
    if (end > 188) continue;
    packet[end - 1] ^= 0x5A;  // the last byte of the CRC_32
    ++broken;
  }
  ASSERT_GT(broken, 20);
  TempFile file("bad-crc.ts", stream);
  const std::vector<PulledSubtitle> reference = FromFileAnalysedAs(file, S_OK);
  ASSERT_GE(reference.size(), 42u);

  ComPtr<IVelmora> object;
  const std::unique_ptr<Peer> sender = StartUdp(object, file, 4500000);
  HRESULT analysis = E_VELMORA_TIMEOUT;
  for (int i = 0; i < 12 && analysis == E_VELMORA_TIMEOUT; ++i) analysis = object->Analyze();
  ASSERT_EQ(analysis, S_OK);
  ComPtr<IVelmora2> second;
  ASSERT_EQ(object->QueryInterface(IID_IVelmora2, second.out()), S_OK);
  VelmoraAnalysisStatus status{};
  ASSERT_EQ(second->GetAnalysisStatus(&status), S_OK);
  EXPECT_GT(status.crcFailures, 0u);
  EXPECT_EQ(status.uncheckedTables & (VELMORA_TABLE_PAT | VELMORA_TABLE_PMT),
            static_cast<uint32_t>(VELMORA_TABLE_PAT | VELMORA_TABLE_PMT));
  EXPECT_EQ(SubtitlePids(object.get()), (std::set<uint32_t>{258, 259}));
  std::string catalogue;
  const std::vector<PulledSubtitle> live = PullLive(object.get(), *sender, true, catalogue);
  EXPECT_GE(live.size(), 4u);
  ExpectTailOfFile(live, reference);
}

}  // namespace
}  // namespace velmora::testing
