// Every query from a second thread while a live probe writes the catalogue:
// each answers E_VELMORA_INCOMPLETE until the catalogue is settled, then what
// the file gives. Run under ThreadSanitizer in the test script's TSan stage.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "live_object_support.h"
#include "platform/event.h"

namespace velmora::testing {
namespace {

// Calls every query once; answers how many said the catalogue is not settled.
int QueryEverything(IVelmora3* object) {
  int unsettled = 0;
  // Only one result code is counted: a query that succeeds, or fails for another reason, adds
  // nothing. A return of 0 therefore means settled, not that each call succeeded.
  auto note = [&unsettled](HRESULT result) { unsettled += result == E_VELMORA_INCOMPLETE; };
  uint32_t count = 0;
  uint16_t number = 0, pid = 0;
  uint32_t type = 0;
  int64_t value = 0, ms = 0;
  VelmoraStreamInfo stream{};
  VelmoraSubtitlingInfo subtitling{};
  VelmoraTeletextInfo teletext{};
  VelmoraVideoInfo video{};
  VelmoraAudioInfo audio{};
  VelmoraAnalysisStatus status{};
  VelmoraRect area{};
  VelmoraPidCounters counters{};
  char provider[256] = {}, service[256] = {};
  note(object->GetProgramCount(&count));
  note(object->GetStreamCount(0, &count));
  note(object->GetStreamInfo(0, 3, &stream));
  note(object->GetSubtitlingEntry(0, 3, 0, &subtitling));
  note(object->GetTeletextEntry(0, 3, 0, &teletext));
  note(object->GetVideoInfo(0, 0, &video));
  note(object->GetAudioInfo(0, 1, &audio));
  note(object->GetProgramInfo(0, &number, &pid));
  note(object->GetStreamPid(0, 2, &pid, &type));
  note(object->GetServiceCount(&count));
  note(object->GetServiceInfo(0, provider, service, &number));
  note(object->GetProgramClock(0, &value));
  note(object->GetAnalysisStatus(&status));
  note(object->GetProgramStart(0, &value, &ms));
  note(object->GetVisibleArea(258, &area));
  note(object->GetPidCount(&count));
  note(object->GetPidCounters(0, &counters));
  return unsettled;
}

// The main thread repeats Analyze while one thread sends the stream and another asks. Once the
// threads exist the test uses EXPECT only: an ASSERT would return past the joins, and destroying a
// joinable std::thread ends the process.
TEST(LiveQueries, EveryQueryFromASecondThreadDuringALiveProbe) {
  const Bytes plain = ReadStream();
  ASSERT_FALSE(plain.empty());
  const Reference reference = FromFile(plain);
  const uint16_t port = FreePort(/*tcp=*/false);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ComPtr<IVelmora3> third;
  ASSERT_EQ(object->QueryInterface(IID_IVelmora3, third.out()), S_OK);
  ASSERT_EQ(object->SetMulticastSource(0, platform::HostToNetwork32(0x7F000001), -1, port), S_OK);
  EXPECT_EQ(object->Analyze(), E_VELMORA_TIMEOUT);  // starts the source

  std::atomic<bool> done{false};
  std::thread sender([&] {
    platform::Socket socket;
    EXPECT_EQ(socket.OpenUdp(), 0);
    const platform::Ipv4Endpoint to{platform::HostToNetwork32(0x7F000001),
                                    platform::HostToNetwork16(port)};
    platform::Event nap(false, false);
    // 1316 bytes are seven packets of 188; a shorter tail is not sent. The pause comes at n = 0,
    // 10, 20 and so on, which holds the rate to about 13 kB per millisecond at most.
    for (size_t at = 0, n = 0; at + 1316 <= plain.size() && !done.load(); at += 1316, ++n) {
      socket.SendTo(plain.data() + at, 1316, to);
      if (n % 10 == 0) nap.Wait(1);
    }
  });
  std::atomic<bool> analysed{false};
  std::atomic<int> unsettled{0}, rounds{0};
  std::thread asker([&] {
    // The flag is read before each round, so an analysis that ended before this thread got going
    // would leave rounds at 0, which the check below reports.
    while (!analysed.load()) {
      unsettled += QueryEverything(third.get());
      ++rounds;
    }
  });
  HRESULT analysis = E_VELMORA_TIMEOUT;
  for (int i = 0; i < 10 && analysis == E_VELMORA_TIMEOUT; ++i) analysis = object->Analyze();
  // Set whatever the analysis gave: the asker loops until it sees this, and the join would
  // otherwise not return.
  analysed.store(true);
  asker.join();
  EXPECT_EQ(analysis, S_OK);
  EXPECT_GT(rounds.load(), 0);
  EXPECT_EQ(QueryEverything(third.get()), 0) << "a query still waits for the probe";
  EXPECT_EQ(CatalogueText(object.get()), reference.catalogue);
  // Ends the sender before its next datagram, so the join need not wait for the whole stream.
  done.store(true);
  sender.join();
  EXPECT_EQ(object->Stop(), S_OK);
}

}  // namespace
}  // namespace velmora::testing
