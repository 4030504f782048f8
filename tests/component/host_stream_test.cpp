// The host's stream as a source (IVelmora3::SetHostStream) where it departs
// from a file: bytes that are no transport stream, a stream that fails part
// way, a null stream; and the per-PID counters of retrieval.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "session_fixture.h"
#include "stream_builder.h"
#include "ts/sync_search.h"

namespace velmora::testing {
namespace {

Bytes ReadTestdata(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(VELMORA_TESTDATA_DIR) / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing test stream " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

IVelmora3* Third(IVelmora* object) {
  IVelmora3* third = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IVelmora3, reinterpret_cast<void**>(&third)), S_OK);
  return third;
}

// Random bytes, as from /dev/urandom: refused as no transport stream once
// the sync search has looked at its window, not read to their end.
TEST(HostStream, BytesThatAreNoTransportStreamAreRefusedAfterTheSyncWindow) {
  Bytes noise(8 << 20);
  std::mt19937 random(7);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random() & 0xFF);
  for (uint8_t& byte : noise) byte = byte == 0x47 ? 0x46 : byte;  // no sync byte at all
  MemoryStream stream(noise, 65536);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateWithHostStream(object, stream), S_OK);
  EXPECT_EQ(object->Analyze(), E_VELMORA_NOSYNC);
  EXPECT_LE(stream.bytesRead(), static_cast<size_t>(ts::SyncSearch::kWindowLength) + 65536);
  EXPECT_EQ(object->Analyze(), E_VELMORA_NOSYNC) << "a second Analyze reads nothing more";
}

TEST(HostStream, AnEmptyStreamIsNoTransportStreamAsAnEmptyFileIs) {
  MemoryStream stream(Bytes{}, 65536);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateWithHostStream(object, stream), S_OK);
  EXPECT_EQ(object->Analyze(), E_VELMORA_NOSYNC);
  uint32_t pid = 0;
  int64_t time = 0, pts = 0, clock = 0;
  uint8_t timeout = 0;
  uint8_t* canvas = nullptr;
  int32_t width = 0, height = 0, progress = 0;
  EXPECT_EQ(object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout, &canvas, &width,
                                    &height, &progress),
            E_FAIL);
}

// A read that fails ends the stream: what came before it is retrieved, then
// retrieval ends as at the end of a file.
TEST(HostStream, AFailedReadEndsTheStreamAfterWhatCameBefore) {
  const Bytes plain = ReadTestdata("gst-sd-dvbsub.ts");
  MemoryStream whole(plain, 65536);
  MemoryStream failing(plain, 65536, 0, plain.size() / 2);
  ComPtr<IVelmora> reference, object;
  ASSERT_EQ(CreateWithHostStream(reference, whole), S_OK);
  ASSERT_EQ(CreateWithHostStream(object, failing), S_OK);
  ASSERT_EQ(reference->Analyze(), S_OK);
  ASSERT_EQ(object->Analyze(), S_OK);
  const std::vector<PulledSubtitle> all = PullEverything(reference.get());
  const std::vector<PulledSubtitle> half = PullEverything(object.get());
  ASSERT_GT(half.size(), 0u);
  ASSERT_LT(half.size(), all.size());
  EXPECT_LE(failing.bytesRead(), plain.size() / 2);
  for (size_t i = 0; i < half.size(); ++i) EXPECT_TRUE(half[i] == all[i]) << "subtitle " << i;
}

TEST(HostStream, ANullStreamIsRefusedAndTheSessionStays) {
  const Bytes plain = ReadTestdata("gst-sd-dvbsub.ts");
  MemoryStream stream(plain, 65536);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateWithHostStream(object, stream), S_OK);
  IVelmora3* third = Third(object.get());
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->SetHostStream(nullptr), E_POINTER);
  EXPECT_EQ(object->Analyze(), S_OK);
  third->Release();
}

// Per-PID counters over a copy of a real stream with known damage: a packet
// dropped, one repeated once (allowed) and one three times, a transport
// error, a scrambled packet and stray bytes before a packet (which the framer
// passes over without losing a packet).
TEST(PidCounters, CountWhatRetrievalMetOnEachPid) {
  const Bytes plain = ReadTestdata("gst-sd-dvbsub.ts");
  ASSERT_EQ(plain.size() % 188, 0u);
  std::vector<Bytes> packets;
  for (size_t at = 0; at < plain.size(); at += 188) {
    packets.emplace_back(plain.begin() + static_cast<std::ptrdiff_t>(at),
                         plain.begin() + static_cast<std::ptrdiff_t>(at + 188));
  }
  auto pidOf = [](const Bytes& p) { return static_cast<uint32_t>(((p[1] & 0x1F) << 8) | p[2]); };
  auto hasPayload = [](const Bytes& p) { return (p[3] & 0x10) != 0; };
  // Packets with payload of the video PID far from the start and from each
  // other; the video PID is the one with the most packets.
  std::map<uint32_t, size_t> sizes;
  for (const Bytes& p : packets) ++sizes[pidOf(p)];
  uint32_t video = 0;
  for (const auto& [pid, n] : sizes) video = n > sizes[video] ? pid : video;
  std::vector<size_t> videoAt;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (pidOf(packets[i]) == video && hasPayload(packets[i]) && (packets[i][3] & 0x20) == 0) {
      videoAt.push_back(i);
    }
  }
  ASSERT_GT(videoAt.size(), 4000u);
  const size_t dropped = videoAt[1000], repeated = videoAt[2000], thrice = videoAt[3000],
               error = videoAt[3500], scrambled = videoAt[3600], afterJunk = videoAt[3700];
  Bytes damaged;
  std::map<uint32_t, uint64_t> expected;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (i == dropped) continue;
    Bytes p = packets[i];
    if (i == error) p[1] |= 0x80;
    if (i == scrambled) p[3] |= 0x80;
    if (i == afterJunk) damaged.insert(damaged.end(), {0x00, 0x47, 0x12, 0x34, 0x56});
    const int copies = i == repeated ? 2 : i == thrice ? 3 : 1;
    for (int k = 0; k < copies; ++k) {
      damaged.insert(damaged.end(), p.begin(), p.end());
      ++expected[pidOf(p)];
    }
  }
  TempFile file("damaged.ts", damaged);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  ASSERT_EQ(object->Analyze(), S_OK);
  PullEverything(object.get());
  IVelmora3* third = Third(object.get());
  ASSERT_NE(third, nullptr);
  uint32_t count = 0;
  ASSERT_EQ(third->GetPidCount(&count), S_OK);
  EXPECT_EQ(count, expected.size());
  std::map<uint32_t, VelmoraPidCounters> met;
  for (uint32_t i = 0; i < count; ++i) {
    VelmoraPidCounters counters{};
    ASSERT_EQ(third->GetPidCounters(i, &counters), S_OK);
    met[counters.pid] = counters;
  }
  VelmoraPidCounters beyond{};
  EXPECT_EQ(third->GetPidCounters(count, &beyond), E_FAIL);
  for (const auto& [pid, packetsOfPid] : expected) {
    SCOPED_TRACE(pid);
    const VelmoraPidCounters& c = met[pid];
    EXPECT_EQ(c.packets, packetsOfPid);
    if (pid != video) {
      EXPECT_EQ(c.continuityErrors, 0u);
      EXPECT_EQ(c.transportErrors, 0u);
      EXPECT_EQ(c.scrambledPackets, 0u);
    }
  }
  const VelmoraPidCounters& v = met[video];
  // The drop and the third copy; the packet after the transport error is not
  // held against the damaged one.
  EXPECT_EQ(v.continuityErrors, 2u);
  EXPECT_EQ(v.transportErrors, 1u);
  EXPECT_EQ(v.scrambledPackets, 1u);
  uint64_t losses = 0;
  for (const auto& [pid, c] : met) losses += c.syncLosses;
  EXPECT_GE(losses, 1u);
  EXPECT_GE(v.syncLosses, 1u) << "the loss of sync is counted on the packet after it";
  // Rewind starts the counts again.
  ASSERT_EQ(object->Rewind(), S_OK);
  EXPECT_EQ(third->GetPidCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  third->Release();
}

// Retrieval passes over the packets no sink reads in runs; the counters and
// the progress must still stand exactly at the packet each subtitle was
// decoded from: every packet up to it counted, none after it. Three copies of
// the capture one after the other, long enough to be read ahead on a thread.
class CountersAtEachSubtitle : public ::testing::TestWithParam<int> {};

TEST_P(CountersAtEachSubtitle, StandAtThePacketTheSubtitleCameFrom) {
  const int stride = GetParam();
  const int prefix = stride == 192 ? 4 : 0;
  const Bytes capture = ReadTestdata("gst-sd-dvbsub.ts");
  Bytes plain;
  for (int copy = 0; copy < 3; ++copy) plain.insert(plain.end(), capture.begin(), capture.end());
  const Bytes framed = Reframed(plain, stride);
  ASSERT_GT(framed.size(), size_t{32} << 20);
  TempFile file("counted.ts", framed);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  ASSERT_EQ(object->Analyze(), S_OK);
  for (uint32_t pid : SubtitlePids(object.get())) {
    ASSERT_EQ(object->SelectSubtitleStream(pid, 0, 0, 0, 0, 1), S_OK);
  }
  IVelmora3* third = Third(object.get());
  ASSERT_NE(third, nullptr);
  int subtitles = 0;
  for (;;) {
    uint32_t pid = 0;
    int64_t time = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = -2;
    const HRESULT result = object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout,
                                                   &canvas, &width, &height, &progress);
    if (result == E_FAIL && progress == -2) break;
    if (result < 0) continue;
    uint32_t count = 0;
    ASSERT_EQ(third->GetPidCount(&count), S_OK);
    uint64_t counted = 0;
    for (uint32_t i = 0; i < count; ++i) {
      VelmoraPidCounters c{};
      ASSERT_EQ(third->GetPidCounters(i, &c), S_OK);
      counted += c.packets;
    }
    ASSERT_GT(counted, 0u);
    ASSERT_LE(counted * 188, plain.size());
    const uint8_t* last = plain.data() + (counted - 1) * 188;
    ASSERT_EQ(static_cast<uint32_t>(((last[1] & 0x1F) << 8) | last[2]), pid)
        << "subtitle " << subtitles << ": " << counted << " packets counted";
    const uint64_t end = std::min<uint64_t>(counted * stride + prefix, framed.size());
    ASSERT_EQ(progress, static_cast<int32_t>(end * 1000 / framed.size()))
        << "subtitle " << subtitles;
    ++subtitles;
  }
  EXPECT_GT(subtitles, 120);
  third->Release();
}

INSTANTIATE_TEST_SUITE_P(Framings, CountersAtEachSubtitle, ::testing::Values(188, 192, 204),
                         [](const auto& row) { return "Stride" + std::to_string(row.param); });

}  // namespace
}  // namespace velmora::testing
