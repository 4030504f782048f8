// The request heads velmora monitor's HTTP server takes and refuses.
#include <gtest/gtest.h>

#include <string>

#include "http_server.h"

namespace velmora::cli {
namespace {

// A refusal of 0 marks a head that is taken, with path as the target without its query; a refused
// row expects the HTTP status code and an empty path.
struct HeadCase {
  const char* name;
  std::string head;
  int refusal;
  const char* path;
};

class HttpRequestHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HttpRequestHeadTest, TakesGetOnly) {
  const HeadCase& c = GetParam();
  const HttpRequestHead request = ParseRequestHead(c.head);
  EXPECT_EQ(request.refusal, c.refusal);
  EXPECT_EQ(request.path, c.path);
}

// Names become test names, so they hold only letters and digits and stay unique. HTTP/2.0 is a
// well-formed version and gets 505, while a missing version is malformed and gets 400. In
// ControlByte the space after \x01 ends the escape; a hex digit there would be read into it.
INSTANTIATE_TEST_SUITE_P(
    Monitor, HttpRequestHeadTest,
    ::testing::Values(
        HeadCase{"Metrics", "GET /metrics HTTP/1.1\r\nHost: x", 0, "/metrics"},
        HeadCase{"QueryDropped", "GET /image/0/1.png?n=3 HTTP/1.1", 0, "/image/0/1.png"},
        HeadCase{"Http10", "GET / HTTP/1.0", 0, "/"},
        HeadCase{"Post", "POST /metrics HTTP/1.1", 405, ""},
        HeadCase{"Head", "HEAD / HTTP/1.1", 405, ""},
        HeadCase{"LowerCaseMethod", "get / HTTP/1.1", 405, ""},
        HeadCase{"Http2", "GET / HTTP/2.0", 505, ""}, HeadCase{"NoVersion", "GET /", 400, ""},
        HeadCase{"ExtraSpace", "GET / x HTTP/1.1", 400, ""},
        HeadCase{"AbsoluteForm", "GET http://a/ HTTP/1.1", 400, ""},
        HeadCase{"ControlByte", std::string("GET /a\x01 HTTP/1.1"), 400, ""},
        HeadCase{"Empty", "", 400, ""},
        HeadCase{"LongTarget", "GET /" + std::string(3000, 'a') + " HTTP/1.1", 414, ""}),
    [](const ::testing::TestParamInfo<HeadCase>& param) { return param.param.name; });

}  // namespace
}  // namespace velmora::cli
