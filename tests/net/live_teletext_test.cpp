// Teletext over a live source: FFmpeg sends a stream over UDP and the
// object gives, through IVelmora4, the cues the same stream gives from a
// file: a generated stream with a PCR, and the real capture without one.
#include <gtest/gtest.h>

#include <string>

#include "component/teletext_cues.h"
#include "live_object_support.h"
#include "support/teletext_writer.h"

namespace velmora::testing {
namespace {

// The stream is held as a function, so it is built or read only when its case runs; cues is the
// count that both the file and the live source must give.
struct LiveCase {
  const char* description;
  Bytes (*make)();
  uint32_t pid;
  size_t cues;
};

// Twenty pages 700 ms apart, from 1000 ms (cue 0) to 14300 ms (cue 19), each with its own text so
// that a lost or repeated cue shows in the comparison. A last header follows at 16000 ms.
Bytes Generated() {
  TtxPage start;
  start.page = 0xFF;
  start.bits.subtitle = false;
  start.terminate = false;
  std::vector<TtxPage> pages = {start};
  for (int i = 0; i < 20; ++i) {
    TtxPage page;
    page.timeMs = 1000 + 700 * i;
    page.rows = {{22, BoxedRow("cue " + std::to_string(i), static_cast<uint8_t>(1 + i % 7))}};
    pages.push_back(page);
  }
  auto fields = TeletextFields(pages);
  fields.push_back(
      {16000, TeletextDataField({TeletextHeader(1, 0xFF, 0, TtxHeaderBits{.subtitle = false})})});
  return TeletextTransportStream(fields);
}

Bytes Capture() {
  // A file that cannot be opened gives no bytes, which the test's check for an empty stream
  // reports.
  std::ifstream in(std::string(VELMORA_TESTDATA_DIR) + "/teletext-live-p801.ts", std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const LiveCase kCases[] = {
    {"GeneratedWithPcr", Generated, 0x101, 20},
    {"CaptureWithoutPcr", Capture, 0x163, 558},
};

// EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. The
// object is declared after the file and so is released before it.
std::vector<ComCue> FromFile(const Bytes& plain, uint32_t pid) {
  TempFile file("reference.ts", plain);
  ComPtr<IVelmora> first;
  ComPtr<IVelmora4> object;
  EXPECT_EQ(CreateVelmora(first), S_OK);
  EXPECT_EQ(first->QueryInterface(IID_IVelmora4, object.out()), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
  EXPECT_EQ(object->SelectTeletextPage(pid, VELMORA_TELETEXT_ALL_PAGES), S_OK);
  return ReadCuesToEnd(object.get());
}

// The tables of the stream's start sent again and again ahead of it, so
// that the analysis and the selection are done before its teletext comes.
Bytes WithTableLeadIn(const Bytes& plain, uint32_t pid) {
  Bytes tables;
  for (size_t p = 0; p + 188 <= plain.size() && p < 64 * 188; p += 188) {
    // The PID is the low 5 bits of byte 1 and all of byte 2: 0x41 0x01 gives 0x101. Only the first
    // 64 packets are looked at, and those of the teletext PID are left out.
    if (static_cast<uint32_t>(((plain[p + 1] & 0x1F) << 8) | plain[p + 2]) != pid) {
      tables.insert(tables.end(), plain.begin() + static_cast<std::ptrdiff_t>(p),
                    plain.begin() + static_cast<std::ptrdiff_t>(p + 188));
    }
  }
  Bytes out;
  // Whole copies are added until 400000 bytes are reached: 60 packets kept are 11280 bytes, so 36
  // copies make 406080, about 0.4 s at the sender's 8 Mbit/s. With nothing kept, the empty check
  // prevents an endless loop.
  while (!tables.empty() && out.size() < 400000)
    out.insert(out.end(), tables.begin(), tables.end());
  out.insert(out.end(), plain.begin(), plain.end());
  return out;
}

class LiveTeletext : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveTeletext, UdpGivesTheCuesOfTheFile) {
  ASSERT_TRUE(HaveFfmpeg()) << "ffmpeg is missing: the network tests need it as the sender "
                               "(scripts/install-deps.sh installs it)";
  const LiveCase& c = GetParam();
  const Bytes plain = c.make();
  ASSERT_FALSE(plain.empty());
  const std::vector<ComCue> reference = FromFile(plain, c.pid);
  ASSERT_EQ(reference.size(), c.cues);
  TempFile sent("sent.ts", WithTableLeadIn(plain, c.pid));

  const uint16_t port = FreePort(/*tcp=*/false);
  ComPtr<IVelmora> first;
  ComPtr<IVelmora4> object;
  ASSERT_EQ(CreateVelmora(first), S_OK);
  ASSERT_EQ(first->QueryInterface(IID_IVelmora4, object.out()), S_OK);
  ASSERT_EQ(object->SetMulticastSource(0, platform::HostToNetwork32(0x7F000001), -1, port), S_OK);
  EXPECT_EQ(object->Analyze(), E_VELMORA_TIMEOUT);
  // The data format copies the bytes as they are, where a multiplexer would write packets of its
  // own; 1316 puts seven packets in a datagram. The sender starts after the first Analyze, which
  // has started the source.
  Peer sender("ffmpeg -hide_banner -loglevel error -f data -raw_packet_size 1316 -i '" +
              sent.path() + "' -map 0 -c copy -f data 'udp://127.0.0.1:" + std::to_string(port) +
              "?pkt_size=1316&bitrate=8000000&fifo_size=120000' > /dev/null 2>&1");
  HRESULT analysis = E_VELMORA_TIMEOUT;
  for (int i = 0; i < 10 && analysis == E_VELMORA_TIMEOUT; ++i) analysis = object->Analyze();
  ASSERT_EQ(analysis, S_OK);
  ASSERT_EQ(object->SelectTeletextPage(c.pid, VELMORA_TELETEXT_ALL_PAGES), S_OK);

  std::vector<ComCue> live;
  const uint64_t started = platform::TickCount64();
  // Bounds the run at 60 s should the source not end; missing cues then fail the size check.
  while (platform::TickCount64() - started < 60000) {
    uint32_t pid = 0;
    int64_t timeMs = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    const HRESULT result = object->GetNextSubtitle(&pid, 0, 0, &timeMs, &pts, &clock, &timeout,
                                                   &canvas, &width, &height, &progress);
    if (result == E_FAIL) break;
    if (result == E_VELMORA_TIMEOUT) {
      // A UDP source has no end: it is stopped once the sender is done.
      if (sender.done()) {
        // The loop goes on after the stop, so anything retrieval still returns is taken until
        // E_FAIL ends it.
        EXPECT_EQ(object->Stop(), S_OK);
      }
      continue;
    }
    if (result == VELMORA_TELETEXT_CUE) TakeCues(object.get(), live);
  }
  // The loop takes cues only on VELMORA_TELETEXT_CUE; this takes any that are left once it has
  // ended.
  TakeCues(object.get(), live);

  // Fatal, because the loop below uses one index for both lists.
  ASSERT_EQ(live.size(), reference.size());
  for (size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(live[i].text, reference[i].text) << "cue " << i;
    EXPECT_EQ(live[i].startMs, reference[i].startMs) << "cue " << i;
    EXPECT_EQ(live[i].endMs, reference[i].endMs) << "cue " << i;
    EXPECT_EQ(live[i].pts, reference[i].pts) << "cue " << i;
  }
  // A live source lists its pages as retrieval meets them.
  VelmoraTeletextPage page{};
  ASSERT_EQ(object->GetTeletextPage(0, &page), S_OK);
  EXPECT_EQ(page.pid, c.pid);
  // Only one bit of origin is tested, so others may be set too.
  EXPECT_NE(page.origin & VELMORA_TELETEXT_FOUND, 0);
  EXPECT_EQ(page.cueCount, c.cues);
}

INSTANTIATE_TEST_SUITE_P(Teletext, LiveTeletext, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LiveCase>& row) {
                           return std::string(row.param.description);
                         });

}  // namespace
}  // namespace velmora::testing
