/*
 * Checks the request text that BuildHttpRequest makes from a host, an authorization value, a path
 * and a query, and the Range line that WithRange adds to a finished request. One parameterised
 * test runs a table of cases, in which an empty expected text stands for a refusal. Both functions
 * report through their return value and write to a string passed by reference, which must keep its
 * old text when they refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/http_request.h"

namespace velmora::net {
namespace {

struct RequestCase {
  // Doubles as the test's name through the lambda at the end of the table, so it must be unique
  // and hold only letters, digits and underscores.
  const char* description;
  std::string host, authorization, path, query;
  std::string expected;  // empty: refused
};

class HttpRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(HttpRequest, BuildsOrRefuses) {
  const RequestCase& c = GetParam();
  // A marker rather than an empty string, so that a refusal that cleared or half filled the output
  // would show.
  std::string request = "untouched";
  const Result result = BuildHttpRequest(c.host, c.authorization, c.path, c.query, request);
  if (c.expected.empty()) {
    EXPECT_EQ(result, static_cast<Result>(0x80070057u));  // E_INVALIDARG
    EXPECT_EQ(request, "untouched");
  } else {
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(request, c.expected);
  }
}

// 22 bytes long; the row at the size limit counts on this through kEnd.size().
const std::string kEnd = " HTTP/1.0\r\nHost: h\r\n\r\n";

// Paths and queries are repaired, by a leading slash or mark and by percent codes, while a control
// byte in the host or authorization refuses the request. The longest request kept is 4095 bytes: 5
// for "GET /", 4068 of path and 22 of kEnd.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequest,
    ::testing::Values(
        RequestCase{"path_without_slash", "h", "", "live/ch1", "", "GET /live/ch1" + kEnd},
        RequestCase{"path_with_slash", "h", "", "/live/ch1", "", "GET /live/ch1" + kEnd},
        RequestCase{"empty_path", "h", "", "", "", "GET /" + kEnd},
        RequestCase{"slash_later_in_path", "h", "", "a/b", "", "GET /a/b" + kEnd},
        RequestCase{"query", "h", "", "p", "x=1", "GET /p?x=1" + kEnd},
        RequestCase{"query_with_mark", "h", "", "p", "?x=1", "GET /p?x=1" + kEnd},
        RequestCase{"mark_later_in_query", "h", "", "p", "a?b", "GET /p?a?b" + kEnd},
        RequestCase{"authorization", "h", "Basic dTpw", "p", "",
                    "GET /p HTTP/1.0\r\nHost: h\r\nAuthorization: Basic dTpw\r\n\r\n"},
        RequestCase{"space_and_controls_encoded", "h", "", "/a b\tc", "q=\r\n1",
                    "GET /a%20b%09c?q=%0D%0A1" + kEnd},
        RequestCase{"bytes_above_7e_encoded", "h", "", "/\x7f\xc3\xa9", "",
                    "GET /%7F%C3%A9" + kEnd},
        RequestCase{"existing_escape_kept", "h", "", "/a%20b", "x=%2F", "GET /a%20b?x=%2F" + kEnd},
        RequestCase{"host_with_line_end_refused", "h\r\nX-Evil: 1", "", "p", "", ""},
        RequestCase{"host_with_nul_free_control_refused", "h\x01", "", "p", "", ""},
        RequestCase{"authorization_with_line_end_refused", "h", "Basic x\r\nX: 1", "p", "", ""},
        RequestCase{"request_longer_than_send_buffer_refused", "h", "", std::string(4096, 'a'), "",
                    ""},
        RequestCase{"request_of_4095_bytes_kept", "h", "", std::string(4095 - 5 - kEnd.size(), 'a'),
                    "", "GET /" + std::string(4095 - 5 - kEnd.size(), 'a') + kEnd}),
    [](const ::testing::TestParamInfo<RequestCase>& row) { return row.param.description; });

// A body cut mid-way is asked for from its first byte not received, the
// Range line before the empty line; a request the line would push past the
// send buffer goes without it.
TEST(HttpRequest, AsksForTheBodyFromAByte) {
  std::string request;
  ASSERT_EQ(BuildHttpRequest("h", "Basic dTpw", "p", "", request), kOk);
  std::string ranged = "untouched";
  ASSERT_TRUE(WithRange(request, 4000000, ranged));
  EXPECT_EQ(ranged,
            "GET /p HTTP/1.0\r\nHost: h\r\nAuthorization: Basic dTpw\r\nRange: "
            "bytes=4000000-\r\n\r\n");
  // This request already has 4095 bytes, so even the 17 bytes of "Range: bytes=1-" and its line
  // end do not fit.
  const std::string path(4095 - 5 - kEnd.size(), 'a');
  ASSERT_EQ(BuildHttpRequest("h", "", path, "", request), kOk);
  ranged = "untouched";
  EXPECT_FALSE(WithRange(request, 1, ranged));
  EXPECT_EQ(ranged, "untouched");
  EXPECT_FALSE(WithRange(request, -1, ranged));
}

}  // namespace
}  // namespace velmora::net
