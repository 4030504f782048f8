// IVelmora5::SetReconnectLimit on an object reading HTTP: the limit holds for
// the HTTP source whether it was given before the source was set or after
// (but before the source started). With 0 a connection closed mid-body is
// not made anew: the source ends with the failure after what came.
#include <gtest/gtest.h>

#include <string>

#include "live_object_support.h"

namespace velmora::testing {
namespace {

struct OrderCase {
  const char* description;
  bool limitFirst;  // SetReconnectLimit before SetHttpSource
};

class ReconnectLimitOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ReconnectLimitOrder, ZeroEndsTheSourceAtTheFirstLoss) {
  const Bytes plain = ReadStream();
  ASSERT_GT(plain.size(), 1000000u);
  // Half of the stream without a length, then the connection closes.
  ScriptedServer server([&](platform::Socket& connection, const std::string&) {
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n";
    if (connection.SendAll(header.data(), static_cast<int32_t>(header.size())) != 0) return;
    connection.SendAll(plain.data(), static_cast<int32_t>(plain.size() / 2 / 188 * 188));
  });
  CapturedLines lines;
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ComPtr<IVelmora5> fifth;
  ASSERT_EQ(object->QueryInterface(IID_IVelmora5, fifth.out()), S_OK);
  if (GetParam().limitFirst) {
    EXPECT_EQ(fifth->SetReconnectLimit(0), S_OK);
  }
  ASSERT_EQ(
      object->SetHttpSource("127.0.0.1", std::to_string(server.port()).c_str(), "", "live.ts", ""),
      S_OK);
  if (!GetParam().limitFirst) {
    EXPECT_EQ(fifth->SetReconnectLimit(0), S_OK);
  }
  HRESULT analysis = E_VELMORA_TIMEOUT;
  for (int i = 0; i < 10 && analysis == E_VELMORA_TIMEOUT; ++i) analysis = object->Analyze();
  ASSERT_EQ(analysis, S_OK);
  int failures = 0;
  const std::vector<PulledSubtitle> got = PullEverything(object.get(), &failures);
  EXPECT_FALSE(got.empty()) << "the subtitles before the loss";
  EXPECT_EQ(failures, 1) << "the loss is told once";
  // A try would be told even though this server takes no second connection.
  EXPECT_FALSE(lines.Contains("Http: Connection lost; try"));
  EXPECT_TRUE(lines.Contains("Http: Server closed the connection.\n"));
}

INSTANTIATE_TEST_SUITE_P(Orders, ReconnectLimitOrder,
                         ::testing::Values(OrderCase{"limit_before_the_source", true},
                                           OrderCase{"limit_after_the_source", false}),
                         [](const ::testing::TestParamInfo<OrderCase>& row) {
                           return row.param.description;
                         });

}  // namespace
}  // namespace velmora::testing
