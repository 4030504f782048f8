// The network operations of the object without a sender: refusals, the
// catalogue while a probe runs, Stop against a waiting retrieval, teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "component/com_helpers.h"
#include "net_test_support.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace velmora::testing {
namespace {

uint32_t Loopback() { return platform::HostToNetwork32(0x7F000001); }

uint16_t FreeUdpPort() {
  platform::Socket probe;
  EXPECT_EQ(probe.OpenUdp(), 0);
  probe.Bind({Loopback(), 0});
  platform::Ipv4Endpoint bound;
  probe.LocalEndpoint(bound);
  return platform::NetworkToHost16(bound.port);
}

TEST(LiveOperations, SetHttpSourceRefusesAnInjectedRequestAndKeepsTheSource) {
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  EXPECT_EQ(object->SetHttpSource("example.org\r\nX-Evil: 1", "80", "", "/a", ""), E_INVALIDARG);
  EXPECT_EQ(object->SetHttpSource("example.org", "80", "Basic x\r\nX: 1", "/a", ""), E_INVALIDARG);
  // Nothing was stored: the object still has no source to stop.
  EXPECT_EQ(object->Stop(), E_FAIL);
  EXPECT_EQ(object->SetHttpSource("example.org", "80", "", "/a b", ""), S_OK);
  EXPECT_EQ(object->Stop(), S_OK);
}

TEST(LiveOperations, TheCatalogueIsNotReadWhileTheProbeRuns) {
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->SetMulticastSource(0, Loopback(), -1, FreeUdpPort()), S_OK);
  EXPECT_EQ(object->Analyze(), E_VELMORA_TIMEOUT);
  uint32_t count = 77;
  EXPECT_EQ(object->GetProgramCount(&count), E_VELMORA_INCOMPLETE);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(object->SelectSubtitleStream(0x102, 0, 0, 0, 0, 1), E_VELMORA_INCOMPLETE);
  EXPECT_EQ(object->Stop(), S_OK);
  // Stopped: the probe thread is gone and the catalogue may be read.
  EXPECT_EQ(object->GetProgramCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST(LiveOperations, StopEndsAWaitingGetNextSubtitleAtOnce) {
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->SetMulticastSource(0, Loopback(), -1, FreeUdpPort()), S_OK);
  EXPECT_EQ(object->Analyze(), E_VELMORA_TIMEOUT);
  std::atomic<bool> waiting{false};
  HRESULT pulled = S_OK;
  uint64_t pulledAt = 0;
  std::thread host([&] {
    uint32_t pid = 0;
    int64_t time = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    waiting.store(true);
    pulled = object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout, &canvas, &width,
                                     &height, &progress);
    pulledAt = platform::TickCount64();
  });
  while (!waiting.load()) std::this_thread::yield();
  platform::Event nap(false, false);
  nap.Wait(200);  // the retrieval now waits for packets under the object's lock
  const uint64_t stopAt = platform::TickCount64();
  EXPECT_EQ(object->Stop(), S_OK);
  const uint64_t stopped = platform::TickCount64();
  host.join();
  EXPECT_EQ(pulled, E_FAIL) << "a stopped source has nothing more";
  EXPECT_LT(pulledAt - stopAt, 1000u) << "the wait ended with the stop, not after 3 s";
  EXPECT_LT(stopped - stopAt, 1500u);
}

TEST(LiveOperations, ReleasingARunningSourceWithoutStopJoinsItsThreads) {
  CapturedLines lines;
  {
    ComPtr<IVelmora> object;
    ASSERT_EQ(CreateVelmora(object), S_OK);
    ASSERT_EQ(object->SetMulticastSource(0, Loopback(), -1, FreeUdpPort()), S_OK);
    EXPECT_EQ(object->Analyze(), E_VELMORA_TIMEOUT);
  }
  // The receive loop has ended before the object was freed.
  EXPECT_EQ(lines.Count("Finished reading UDP.\n"), 1);
}

// Wine binds a UDP socket to the wildcard address whatever address it is
// asked for, so a bind failure can be provoked only on a real system.
#ifndef _WIN32
TEST(LiveOperations, ABindFailureIsAnsweredByAnalyzeAndTriedAgain) {
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  // 192.0.2.1 (TEST-NET-1) is no address of this host.
  ASSERT_EQ(object->SetMulticastSource(0, platform::HostToNetwork32(0xC0000201), -1, 1234), S_OK);
  EXPECT_EQ(object->Analyze(), 0x801);
  EXPECT_EQ(object->Analyze(), 0x801);
}
#endif

}  // namespace
}  // namespace velmora::testing
