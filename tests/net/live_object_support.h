// What the tests of the object over network sources share: the real stream
// and its reference from a file, a peer command on a thread of its own, the
// pulling of a live source to its end and the comparison of subtitles.
#ifndef VELMORA_TESTS_NET_LIVE_OBJECT_SUPPORT_H
#define VELMORA_TESTS_NET_LIVE_OBJECT_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "component/session_fixture.h"
#include "component/stream_builder.h"
#include "net_test_support.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace velmora::testing {

inline const char* const kStream = "gst-sd-dvbsub.ts";

inline Bytes ReadStream() {
  const std::filesystem::path path = std::filesystem::path(VELMORA_TESTDATA_DIR) / kStream;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing test stream " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool HaveFfmpeg() {
  return std::system("ffmpeg -hide_banner -version > /dev/null 2>&1") == 0;
}

// A live source starts retrieval only once the host has analysed and
// selected; so that every subtitle of the stream reaches it, the sender
// starts with a lead-in: the stream's first bytes without the packets of
// its subtitle streams, then the whole stream.
inline Bytes WithLeadIn(const Bytes& plain, const std::set<uint32_t>& subtitlePids, size_t leadIn) {
  Bytes out;
  for (size_t p = 0; p + 188 <= leadIn && p + 188 <= plain.size(); p += 188) {
    const uint32_t pid = ((plain[p + 1] & 0x1F) << 8) | plain[p + 2];
    if (subtitlePids.count(pid) == 0) {
      out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(p),
                 plain.begin() + static_cast<std::ptrdiff_t>(p + 188));
    }
  }
  out.insert(out.end(), plain.begin(), plain.end());
  return out;
}

struct Reference {
  std::string catalogue;
  std::set<uint32_t> pids;
  std::vector<PulledSubtitle> subtitles;
};

inline Reference FromFile(const Bytes& plain) {
  Reference reference;
  TempFile file("reference.ts", plain);
  ComPtr<IVelmora> object;
  EXPECT_EQ(CreateVelmora(object), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
  reference.catalogue = CatalogueText(object.get());
  reference.pids = SubtitlePids(object.get());
  reference.subtitles = PullEverything(object.get());
  return reference;
}

// Runs a shell command on a thread of its own; done() once it returned.
class Peer {
 public:
  explicit Peer(std::string command)
      : thread_([this, command] {
          status_ = std::system(command.c_str());
          done_.store(true);
        }) {}
  ~Peer() { thread_.join(); }
  bool done() const { return done_.load(); }
  int status() const { return status_; }

 private:
  std::atomic<bool> done_{false};
  int status_ = -1;
  std::thread thread_;
};

// Analyses, selects every subtitle stream and pulls until the source ends;
// stopAfterSender: a UDP source has no end, so Stop comes once the sender
// is done and nothing more arrives.
inline std::vector<PulledSubtitle> PullLive(IVelmora* object,
                                            const std::function<bool()>& senderDone,
                                            bool stopAfterSender, std::string& catalogue,
                                            HRESULT expectedAnalysis = S_OK) {
  HRESULT analysis = E_VELMORA_TIMEOUT;
  for (int i = 0; i < 10 && analysis == E_VELMORA_TIMEOUT; ++i) analysis = object->Analyze();
  EXPECT_EQ(analysis, expectedAnalysis);
  catalogue = CatalogueText(object);
  for (uint32_t pid : SubtitlePids(object)) {
    EXPECT_EQ(object->SelectSubtitleStream(pid, 0, 0, 0, 0, 1), S_OK);
  }
  std::vector<PulledSubtitle> all;
  const uint64_t started = platform::TickCount64();
  while (platform::TickCount64() - started < 60000) {
    PulledSubtitle d{};
    int64_t clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    d.result = object->GetNextSubtitle(&d.pid, 0, 0, &d.time, &d.pts, &clock, &timeout, &canvas,
                                       &width, &height, &progress);
    if (d.result == E_FAIL) break;
    if (d.result == E_VELMORA_TIMEOUT) {
      if (stopAfterSender && senderDone()) {
        EXPECT_EQ(object->Stop(), S_OK);
      }
      continue;
    }
    if (d.result < 0) continue;
    if ((d.result & VELMORA_END_OF_DISPLAY_SET) && canvas != nullptr) {
      d.canvas.assign(canvas, canvas + static_cast<size_t>(width) * height * 4);
    }
    all.push_back(std::move(d));
  }
  return all;
}

inline std::vector<PulledSubtitle> PullLive(IVelmora* object, Peer& sender, bool stopAfterSender,
                                            std::string& catalogue,
                                            HRESULT expectedAnalysis = S_OK) {
  return PullLive(
      object, [&sender] { return sender.done(); }, stopAfterSender, catalogue, expectedAnalysis);
}

// A pixel of alpha 0 is transparent whatever colour bytes it carries.
inline std::vector<uint8_t> Visible(std::vector<uint8_t> canvas) {
  for (size_t b = 0; b + 4 <= canvas.size(); b += 4) {
    if (canvas[b + 3] == 0) canvas[b] = canvas[b + 1] = canvas[b + 2] = 0;
  }
  return canvas;
}

// Times depend on where a live source joins the program clock; PTS, PID,
// result flags and the image do not.
inline void ExpectSameSubtitles(const std::vector<PulledSubtitle>& live,
                                const std::vector<PulledSubtitle>& file) {
  ASSERT_EQ(live.size(), file.size());
  for (size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(live[i].pid, file[i].pid) << i;
    EXPECT_EQ(live[i].pts, file[i].pts) << i;
    EXPECT_EQ(live[i].result, file[i].result) << i;
    EXPECT_TRUE(Visible(live[i].canvas) == Visible(file[i].canvas)) << "image of subtitle " << i;
  }
}

inline uint16_t FreePort(bool tcp) {
  platform::Socket probe;
  const int32_t opened = tcp ? probe.OpenTcp() : probe.OpenUdp();
  EXPECT_EQ(opened, 0);
  probe.Bind({platform::HostToNetwork32(0x7F000001), 0});
  platform::Ipv4Endpoint bound;
  probe.LocalEndpoint(bound);
  return platform::NetworkToHost16(bound.port);
}

}  // namespace velmora::testing

#endif
