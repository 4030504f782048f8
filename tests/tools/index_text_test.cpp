// The text forms the indexes are made of, formatted by hand for speed (a
// dense stream has tens of thousands of entries): the same bytes as the
// printf formats they replaced, and JSON escaping of every kind of byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "json_writer.h"
#include "timecode.h"

namespace velmora::cli {
namespace {

// The expected side of the timestamp test. The magnitude is taken in unsigned arithmetic, since
// negating INT64_MIN as a signed value would overflow; 0 minus its unsigned form wraps to 2^63,
// the right magnitude.
std::string PrintfTimestamp(int64_t milliseconds) {
  const bool negative = milliseconds < 0;
  const uint64_t ms =
      negative ? 0 - static_cast<uint64_t>(milliseconds) : static_cast<uint64_t>(milliseconds);
  // The longest text comes from INT64_MIN: a sign, 13 digits of hours and ten more characters, 24
  // in total, so it fits with its terminator.
  char text[96];
  std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu.%03llu", negative ? "-" : "",
                static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned long long>(ms / 60000 % 60),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

// Values on both sides of each carry: 3599999 is 00:59:59.999 and 3600000 is 01:00:00.000, while
// 359999999 and 360000000 straddle the step from two hour digits to three. -3600001 must give
// -01:00:00.001, with the sign once in front.
constexpr int64_t kTimes[] = {0,
                              1,
                              999,
                              1000,
                              59999,
                              60000,
                              3599999,
                              3600000,
                              86399999,
                              359999999,
                              360000000,
                              -1,
                              -3600001,
                              INT64_MAX,
                              INT64_MIN,
                              1234567890,
                              100 * 3600000LL + 5};

TEST(IndexText, TimestampsAreThePrintfForm) {
  for (int64_t ms : kTimes) EXPECT_EQ(FormatTimestamp(ms), PrintfTimestamp(ms)) << ms;
}

TEST(IndexText, TimecodesPadEveryFieldToTwoDigits) {
  EXPECT_EQ(FormatTimecode(0, 25, 1), "00:00:00:00");
  EXPECT_EQ(FormatTimecode(-5, 25, 1), "00:00:00:00");
  // 3723040 ms is 1 h 2 min 3 s and 40 ms, and 40 ms is one frame at 25 fps.
  EXPECT_EQ(FormatTimecode(3723040, 25, 1), "01:02:03:01");
  // At 30000/1001 fps, 1001 ms is exactly 30 frames, which the timecode counts as one second.
  EXPECT_EQ(FormatTimecode(1001, 30000, 1001), "00:00:01:00");
  // 966 ms is about 28.95 frames, so the expected 29 needs rounding to the nearest frame; cutting
  // off would give 28.
  EXPECT_EQ(FormatTimecode(966, 30000, 1001), "00:00:00:29");
  // Hours past 99 take the digits they need, as %02llu gave them.
  EXPECT_EQ(FormatTimecode(100 * 3600000LL, 25, 1), "100:00:00:00");
  EXPECT_EQ(FormatTimecode(1000, 0, 0), "00:00:01:00");  // 25 fps when unknown
}

struct EscapeCase {
  const char* name;
  // A std::string rather than a char pointer, so that a value can hold a zero byte.
  std::string value;
  std::string json;
};

class JsonEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscapes, GiveTheirJsonText) {
  EXPECT_EQ(JsonWriter::Escape(GetParam().value), GetParam().json);
  // The text already in the string must survive, which a function that overwrote its target would
  // fail.
  std::string appended = "x";
  JsonWriter::AppendEscaped(appended, GetParam().value);
  EXPECT_EQ(appended, "x" + GetParam().json);
}

// The zero byte is added as a counted string, because a plain literal would end there. The broken
// UTF-8 literals are split since "\xffb" would read the b as another hex digit. 0xFF can't occur
// in UTF-8 and the final 0xC3 lacks its second byte; each becomes EF BF BD, which is U+FFFD.
INSTANTIATE_TEST_SUITE_P(Bytes, JsonEscapes,
                         ::testing::ValuesIn(std::vector<EscapeCase>{
                             {"Empty", "", ""},
                             {"Plain", "0001.png", "0001.png"},
                             {"QuoteAndBackslash", "a\"b\\c", "a\\\"b\\\\c"},
                             {"LineEnds", "a\nb\rc\td", "a\\nb\\rc\\td"},
                             {"OtherControls", std::string("\x01\x1f", 2) + std::string(1, '\0'),
                              "\\u0001\\u001f\\u0000"},
                             {"DeleteIsKept", "\x7f", "\x7f"},
                             {"Utf8IsKept", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
                             {"BrokenUtf8BecomesReplacement",
                              "a\xff"
                              "b\xc3",
                              "a\xef\xbf\xbd"
                              "b\xef\xbf\xbd"},
                             {"EscapesAtBothEnds", "\"mid\"", "\\\"mid\\\""},
                         }),
                         [](const ::testing::TestParamInfo<EscapeCase>& each) {
                           return std::string(each.param.name);
                         });

TEST(IndexText, KeysAndStringsAreEscapedInPlace) {
  JsonWriter json;
  json.BeginObject().Key("a\"b").String("line\nend").EndObject();
  // The exact text also fixes the layout: two spaces of indent, a space after the colon and a line
  // end after the last brace.
  EXPECT_EQ(json.Text(), "{\n  \"a\\\"b\": \"line\\nend\"\n}\n");
}

}  // namespace
}  // namespace velmora::cli
