/*
 * Checks how the head of an HTTP response is judged and read. ParseHttpResponse gives one of three
 * verdicts: accepted, refused, or incomplete while more bytes are needed. One overload reports
 * only the header length and the chunked flag, the other fills an HttpResponseHead with status,
 * reason, codings, length and ranges, and takes an optional flag saying that a range was asked
 * for. Two tables of cases drive the verdicts, and separate tests cover cut input, the logged
 * lines and the helpers that split header text.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/http_response.h"
#include "net_test_support.h"

namespace velmora::net {
namespace {

struct ResponseCase {
  const char* description;
  std::string response;
  // The two fields after this one are compared only for HttpAccepted; in other rows they are
  // fillers.
  int32_t verdict;
  int32_t headerLength;
  bool chunked;
};

class HttpResponse : public ::testing::TestWithParam<ResponseCase> {};

// Passes the size along with the bytes, so the parser has to stop at the count and cannot lean on
// a terminating zero.
int32_t Parse(const std::string& text, int32_t& headerLength, bool& chunked) {
  return ParseHttpResponse(reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<int32_t>(text.size()), headerLength, chunked);
}

TEST_P(HttpResponse, GivesItsVerdict) {
  const ResponseCase& c = GetParam();
  // Both outputs start with wrong values, an impossible length and the opposite of the expected
  // flag, so an accepted response passes only if the parser really writes them.
  int32_t headerLength = -7;
  bool chunked = !c.chunked;
  EXPECT_EQ(Parse(c.response, headerLength, chunked), c.verdict);
  if (c.verdict == HttpAccepted) {
    EXPECT_EQ(headerLength, c.headerLength);
    EXPECT_EQ(chunked, c.chunked);
  }
}

// The header length counts the bytes up to and including the empty line, so it is also the offset
// of the body: in crlf_header 17 for the status line, 11 for Server and 2 for the empty line give
// 30. With bare LF the same header takes 16 + 10 + 1 = 27. What makes the first row incomplete is
// its missing line end, not its size alone, since the last row is accepted with 14 bytes. A wrong
// status line is refused even before a line end has come.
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
        // A coding not understood would reach the stream as its bytes.
        ResponseCase{"compression_before_chunked_refused",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", HttpRefused, 0,
                     false},
        ResponseCase{"compression_after_chunked_refused",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", HttpRefused, 0,
                     false},
        ResponseCase{"chunked_twice_refused",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
                     "chunked\r\n\r\n",
                     HttpRefused, 0, false},
        ResponseCase{"unknown_coding_refused", "HTTP/1.1 200 OK\r\nTransfer-Encoding: br\r\n\r\n",
                     HttpRefused, 0, false},
        ResponseCase{"codings_over_two_lines_with_parameters",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nTransfer-Encoding: "
                     "Chunked;x=1\r\n\r\n",
                     HttpAccepted, 80, true},
        ResponseCase{"junk_before_the_code_refused", "XXXXXXXXX200 OKAY\r\n\r\n", HttpRefused, 0,
                     false},
        ResponseCase{"junk_refused_before_any_line_end", "XXXXXXXXX200 OKAY", HttpRefused, 0,
                     false},
        ResponseCase{"four_digit_code_refused", "HTTP/1.1 2000 OK\r\n\r\n", HttpRefused, 0, false},
        ResponseCase{"other_version_refused", "HTTP/2.0 200 OK\r\n\r\n", HttpRefused, 0, false},
        ResponseCase{"letters_in_the_code_refused", "HTTP/1.1 2OO OK\r\n\r\n", HttpRefused, 0,
                     false},
        ResponseCase{"any_reason_accepted", "HTTP/1.1 200 Fine\r\n\r\n", HttpAccepted, 21, false},
        ResponseCase{"no_reason_accepted", "HTTP/1.0 200\n\n", HttpAccepted, 14, false}),
    [](const ::testing::TestParamInfo<ResponseCase>& row) { return row.param.description; });

// Tries the 73-byte header at cuts 0 to 72. The last cut ends in "\r\n\r", which must still count
// as incomplete although a bare LF can end a line. A refusal at some cut would drop a good
// response merely because it arrived in pieces.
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

// What the reader is told, for its errors and for the end of the body.
TEST(HttpResponse, NamesTheStatusTheRefusedCodingAndTheLength) {
  testing::CapturedLines lines;
  // One head serves all the parses below, so values left over from an earlier response would show:
  // the length 1234567 has to become -1 again in the parse after it.
  HttpResponseHead head;
  const auto parse = [&](const std::string& text) {
    return ParseHttpResponse(reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<int32_t>(text.size()), head);
  };
  EXPECT_EQ(parse("HTTP/1.1 404 Not Found\r\nServer: x\r\n"), HttpRefused);
  EXPECT_EQ(head.status, 404);
  EXPECT_EQ(head.reason, "Not Found");
  EXPECT_TRUE(lines.Contains("Http: Didn't receive expected 200 OK response: 404 Not Found\n"));

  // The reason comes from the server and may hold any bytes. The two unprintable ones each become
  // a question mark, and the text is cut to kTextCapacity characters, the marks included.
  EXPECT_EQ(parse("HTTP/1.1 503 \x01\xFF" + std::string(100, 'a') + "\r\n\r\n"), HttpRefused);
  EXPECT_EQ(head.status, 503);
  EXPECT_EQ(head.reason, "??" + std::string(HttpResponseHead::kTextCapacity - 2, 'a'));

  // The list is refused for its first member, and only that name is reported, not the whole header
  // value.
  EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: x-gzip, chunked\r\n\r\n"), HttpRefused);
  EXPECT_EQ(head.refusedCoding, "x-gzip");
  EXPECT_TRUE(lines.Contains("Http: Transfer coding not supported: x-gzip\n"));

  EXPECT_EQ(parse("HTTP/1.0 200 OK\r\nContent-Length: 1234567\r\n\r\n"), HttpAccepted);
  EXPECT_EQ(head.contentLength, 1234567);
  EXPECT_FALSE(head.chunked);
  EXPECT_EQ(parse("HTTP/1.0 200 OK\r\nContent-Length: 12, 12\r\n\r\n"), HttpAccepted);
  EXPECT_EQ(head.contentLength, -1) << "a length that is no one number is not used";
  EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n"),
            HttpAccepted);
  EXPECT_EQ(head.contentLength, -1) << "a transfer coding overrides the length";
  EXPECT_TRUE(head.chunked);
}

struct RangeCase {
  const char* description;
  std::string response;
  bool rangeAsked;
  int32_t verdict;
  int64_t first, last, complete;  // Content-Range as read
  bool acceptRanges;
};

class HttpPartialResponse : public ::testing::TestWithParam<RangeCase> {};

// A 206 is taken only in answer to a range, and only with a Content-Range
// of bytes that says where its body begins.
TEST_P(HttpPartialResponse, IsTakenOnlyAsAskedFor) {
  const RangeCase& c = GetParam();
  HttpResponseHead head;
  EXPECT_EQ(ParseHttpResponse(reinterpret_cast<const uint8_t*>(c.response.data()),
                              static_cast<int32_t>(c.response.size()), head, c.rangeAsked),
            c.verdict);
  // A refused row ends here, so its -1 values are fillers and say nothing about what the head then
  // holds.
  if (c.verdict != HttpAccepted) return;
  EXPECT_EQ(head.rangeFirst, c.first);
  EXPECT_EQ(head.rangeLast, c.last);
  EXPECT_EQ(head.rangeComplete, c.complete);
  EXPECT_EQ(head.acceptRanges, c.acceptRanges);
}

// The last position in a Content-Range is inclusive: 100-999/1000 is valid, while 0-10/10 is
// refused because the last of 10 bytes is number 9. Header names and the unit match in any case. A
// 200 in answer to a range is accepted with first at -1, which tells it apart from a partial body.
// Accept-Ranges is read as a list, so "none, Bytes" counts as support, and a 206 without that
// header leaves acceptRanges false.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpPartialResponse,
    ::testing::Values(
        RangeCase{"partial_as_asked",
                  "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-999/1000\r\n\r\n", true,
                  HttpAccepted, 100, 999, 1000, false},
        RangeCase{"partial_of_unknown_length",
                  "HTTP/1.1 206 Partial Content\r\ncontent-range: BYTES 5-9/*\r\n\r\n", true,
                  HttpAccepted, 5, 9, -1, false},
        RangeCase{"partial_not_asked_for_refused",
                  "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\n\r\n", false,
                  HttpRefused, -1, -1, -1, false},
        RangeCase{"partial_without_content_range_refused",
                  "HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\n\r\n", true, HttpRefused,
                  -1, -1, -1, false},
        RangeCase{"partial_of_another_unit_refused",
                  "HTTP/1.1 206 Partial Content\r\nContent-Range: items 0-9/10\r\n\r\n", true,
                  HttpRefused, -1, -1, -1, false},
        RangeCase{"partial_ending_past_the_length_refused",
                  "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-10/10\r\n\r\n", true,
                  HttpRefused, -1, -1, -1, false},
        RangeCase{"partial_backwards_refused",
                  "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 9-3/10\r\n\r\n", true,
                  HttpRefused, -1, -1, -1, false},
        RangeCase{"whole_answer_to_a_range",
                  "HTTP/1.1 200 OK\r\nAccept-Ranges: none, Bytes\r\n\r\n", true, HttpAccepted, -1,
                  -1, -1, true},
        RangeCase{"ranges_refused_by_name", "HTTP/1.1 200 OK\r\nAccept-Ranges: none\r\n\r\n", false,
                  HttpAccepted, -1, -1, -1, false}),
    [](const ::testing::TestParamInfo<RangeCase>& row) { return row.param.description; });

// The status line is split at its first space into version and the remainder. Header names lose
// their outer spaces and become upper case, so a lookup has to use "SERVER"; values are trimmed
// but keep inner spaces and case. A header without a value still gives a pair, and the text after
// the empty line comes last under an empty name.
TEST(HttpHeaders, SplitsTheStatusLineAndTheNamedLines) {
  HeaderPairs pairs;
  ParseHttpHeaders("HTTP/1.1 200 OK\r\n Server : a b \r\nEmpty:\r\n\r\nrest", pairs);
  const HeaderPairs expected = {
      {"HTTP/1.1", "200 OK"}, {"SERVER", "a b"}, {"EMPTY", ""}, {"", "rest"}};
  EXPECT_EQ(pairs, expected);
}

// The second argument of SplitAny is a set of separator characters, not one separator string: the
// lone "\n" after b splits as well. TrimSpaces stops at the tab, so the spaces before it go and
// the tab stays.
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
