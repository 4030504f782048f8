// HTTP holds the server back when the host is slower than the server: the
// packet queue waits for room instead of dropping its oldest blocks, the
// receiver stops reading, TCP makes the server wait. Nothing is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "component/live_packet_source.h"
#include "live_object_support.h"
#include "net/http_receiver.h"
#include "platform/event.h"

namespace velmora::testing {
namespace {

TEST(HttpBackPressure, AHostSlowerThanTheServerLosesNothing) {
  const Bytes plain = ReadStream();
  ASSERT_FALSE(plain.empty());
  const Reference reference = FromFile(plain);
  ASSERT_GE(reference.subtitles.size(), 42u);
  const Bytes leadIn = WithLeadIn(plain, reference.pids, 3000000);
  const size_t leadInLength = leadIn.size() - plain.size();

  // The lead-in (no subtitles) for the analysis; the stream itself once the
  // host has selected, at the full speed of loopback.
  std::atomic<bool> selected{false};
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n";
    connection.SendAll(header.data(), static_cast<int32_t>(header.size()));
    connection.SendAll(leadIn.data(), static_cast<int32_t>(leadInLength));
    platform::Event nap(false, false);
    for (int i = 0; i < 1000 && !selected.load(); ++i) nap.Wait(10);
    connection.SendAll(plain.data(), static_cast<int32_t>(plain.size()));
  });

  CapturedLines lines;
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  auto receiver = std::make_unique<net::CHttpReceiver>();
  ASSERT_EQ(receiver->SetHttpRequest("127.0.0.1", std::to_string(server.port()), "", "live.ts", ""),
            kOk);
  std::unique_ptr<component::CLivePacketSource> source =
      component::CLivePacketSource::Create(std::move(receiver));
  ASSERT_NE(source, nullptr);
  // A queue of some 40 blocks, far less than the stream.
  source->live().packetQueue().SetByteLimit(
      40 * static_cast<int64_t>(sizeof(component::OwnedPacketBlock)));
  ASSERT_EQ(static_cast<component::CVelmoraObj*>(object.get())->UseSource(std::move(source)), S_OK);
  HRESULT analysis = E_VELMORA_TIMEOUT;
  for (int i = 0; i < 10 && analysis == E_VELMORA_TIMEOUT; ++i) analysis = object->Analyze();
  ASSERT_EQ(analysis, S_OK);
  for (uint32_t pid : SubtitlePids(object.get())) {
    EXPECT_EQ(object->SelectSubtitleStream(pid, 0, 0, 0, 0, 1), S_OK);
  }
  platform::Event nap(false, false);
  nap.Wait(200);  // the first blocks are pushed once the host has selected
  selected.store(true);
  // The host takes its time over every subtitle.
  std::vector<PulledSubtitle> live;
  for (int calls = 0; calls < 10000; ++calls) {
    PulledSubtitle d{};
    int64_t clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    d.result = object->GetNextSubtitle(&d.pid, 0, 0, &d.time, &d.pts, &clock, &timeout, &canvas,
                                       &width, &height, &progress);
    if (d.result == E_FAIL) break;
    if (d.result < 0) continue;
    if ((d.result & VELMORA_END_OF_DISPLAY_SET) && canvas != nullptr) {
      d.canvas.assign(canvas, canvas + static_cast<size_t>(width) * height * 4);
    }
    live.push_back(std::move(d));
    nap.Wait(20);
  }
  EXPECT_FALSE(lines.Contains("Packet queue full: dropping the oldest blocks.\n"));
  ExpectSameSubtitles(live, reference.subtitles);
}

}  // namespace
}  // namespace velmora::testing
