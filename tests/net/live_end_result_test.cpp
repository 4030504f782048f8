// The end of a live source that failed, as a host's pull loop meets it: the
// reason once, then E_FAIL on every call, so that a loop written for E_FAIL
// (as IVelmora's hosts are) ends instead of spinning.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "component/live_packet_source.h"
#include "live_object_support.h"
#include "net/http_receiver.h"

namespace velmora::testing {
namespace {

TEST(LiveEndResult, AFailedSourceGivesItsReasonOnceThenEFail) {
  const Bytes plain = ReadStream();
  ASSERT_GT(plain.size(), 1000000u);
  // Half of the stream in chunks, then a chunk size that is no number: no
  // new connection mends that.
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    const std::string header =
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (connection.SendAll(header.data(), static_cast<int32_t>(header.size())) != 0) return;
    const size_t piece = 188 * 512;
    for (size_t at = 0; at + piece <= plain.size() / 2; at += piece) {
      char line[16];
      std::snprintf(line, sizeof line, "%zx\r\n", piece);
      std::string chunk = line;
      chunk.append(reinterpret_cast<const char*>(plain.data()) + at, piece);
      chunk += "\r\n";
      if (connection.SendAll(chunk.data(), static_cast<int32_t>(chunk.size())) != 0) return;
    }
    const std::string broken = "zz\r\n";
    connection.SendAll(broken.data(), static_cast<int32_t>(broken.size()));
  });

  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  auto receiver = std::make_unique<net::CHttpReceiver>();
  ASSERT_EQ(receiver->SetHttpRequest("127.0.0.1", std::to_string(server.port()), "", "live.ts", ""),
            kOk);
  std::unique_ptr<component::CLivePacketSource> source =
      component::CLivePacketSource::Create(std::move(receiver));
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(static_cast<component::CVelmoraObj*>(object.get())->UseSource(std::move(source)), S_OK);
  HRESULT analysis = E_VELMORA_TIMEOUT;
  for (int i = 0; i < 10 && analysis == E_VELMORA_TIMEOUT; ++i) analysis = object->Analyze();
  ASSERT_EQ(analysis, S_OK);
  for (uint32_t pid : SubtitlePids(object.get())) {
    EXPECT_EQ(object->SelectSubtitleStream(pid, 0, 0, 0, 0, 1), S_OK);
  }
  int subtitles = 0;
  int failures = 0;
  HRESULT reason = S_OK;
  HRESULT result = S_OK;
  for (int calls = 0; calls < 100000; ++calls) {
    uint32_t pid = 0;
    int64_t time = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    result = object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout, &canvas, &width,
                                     &height, &progress);
    if (result == E_FAIL) break;
    if (result == E_VELMORA_TIMEOUT) continue;
    if (result < 0) {
      ++failures;
      reason = result;
      continue;
    }
    if (result & VELMORA_END_OF_DISPLAY_SET) ++subtitles;
  }
  EXPECT_EQ(result, E_FAIL) << "the pull loop did not end";
  EXPECT_EQ(failures, 1);
  EXPECT_NE(reason, E_FAIL);
  EXPECT_GT(subtitles, 0);
  // The end stays the end.
  uint32_t pid = 0;
  int64_t time = 0, pts = 0, clock = 0;
  uint8_t timeout = 0;
  uint8_t* canvas = nullptr;
  int32_t width = 0, height = 0, progress = 0;
  EXPECT_EQ(object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout, &canvas, &width,
                                    &height, &progress),
            E_FAIL);
}

}  // namespace
}  // namespace velmora::testing
