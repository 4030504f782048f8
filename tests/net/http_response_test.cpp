#include <gtest/gtest.h>

#include <string>

#include "net/http_response.h"

namespace velmora::net {
namespace {

struct ResponseCase {
  const char* description;
  std::string response;
  int32_t verdict;
  int32_t headerLength;
  bool chunked;
};

class HttpResponse : public ::testing::TestWithParam<ResponseCase> {};

int32_t Parse(const std::string& text, int32_t& headerLength, bool& chunked) {
  return ParseHttpResponse(reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<int32_t>(text.size()), headerLength, chunked);
}

TEST_P(HttpResponse, GivesItsVerdict) {
  const ResponseCase& c = GetParam();
  int32_t headerLength = -7;
  bool chunked = !c.chunked;
  EXPECT_EQ(Parse(c.response, headerLength, chunked), c.verdict);
  if (c.verdict == HttpAccepted) {
    EXPECT_EQ(headerLength, c.headerLength);
    EXPECT_EQ(chunked, c.chunked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpResponse,
    ::testing::Values(
        ResponseCase{"fewer_than_15_bytes_incomplete", "HTTP/1.1 200", HttpIncomplete, 0, false},
        ResponseCase{"not_found_refused", "HTTP/1.1 404 Not Found\r\n\r\n", HttpRefused, 0, false},
        ResponseCase{"no_end_of_header_incomplete", "HTTP/1.1 200 OK\r\nServer: x\r\n",
                     HttpIncomplete, 0, false},
        ResponseCase{"crlf_header", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody", HttpAccepted, 30,
                     false},
        ResponseCase{"lf_header", "HTTP/1.0 200 OK\nServer: x\n\nbody", HttpAccepted, 27, false},
        ResponseCase{"chunked_any_case", "HTTP/1.1 200 OK\r\ntransfer-encoding:  CHUNKED \r\n\r\n",
                     HttpAccepted, 49, true},
        ResponseCase{"compression_before_chunked_not_chunked",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", HttpAccepted,
                     53, false}),
    [](const ::testing::TestParamInfo<ResponseCase>& row) { return row.param.description; });

TEST(HttpResponse, IsIncompleteUntilTheHeaderEndsWhereverItIsCut) {
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t cut = 0; cut < response.size(); ++cut) {
    int32_t headerLength = 0;
    bool chunked = false;
    EXPECT_EQ(Parse(response.substr(0, cut), headerLength, chunked), HttpIncomplete) << cut;
  }
  int32_t headerLength = 0;
  bool chunked = false;
  EXPECT_EQ(Parse(response, headerLength, chunked), HttpAccepted);
  EXPECT_EQ(headerLength, static_cast<int32_t>(response.size()));
  EXPECT_TRUE(chunked);
}

TEST(HttpHeaders, SplitsTheStatusLineAndTheNamedLines) {
  HeaderPairs pairs;
  ParseHttpHeaders("HTTP/1.1 200 OK\r\n Server : a b \r\nEmpty:\r\n\r\nrest", pairs);
  const HeaderPairs expected = {
      {"HTTP/1.1", "200 OK"}, {"SERVER", "a b"}, {"EMPTY", ""}, {"", "rest"}};
  EXPECT_EQ(pairs, expected);
}

TEST(HttpHeaders, SplitAnyDropsEmptyPiecesAndTrimKeepsTabs) {
  std::vector<std::string> pieces;
  SplitAny("\r\na\r\n\r\nb\n", "\r\n", pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
  std::string text = "  \tx  ";
  TrimSpaces(text);
  EXPECT_EQ(text, "\tx");
}

}  // namespace
}  // namespace velmora::net
