// The index entries kept on disk come back in order with every field, however
// many there are (in memory only, past the spill size, across several
// spills), on every pass, with entries added between passes, and in a copy.
#include "index_entry_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using cli::IndexEntry;
using cli::IndexEntryLog;
using cli::OcrLine;

IndexEntry Entry(int number) {
  IndexEntry entry;
  entry.number = number;
  entry.file = std::to_string(number) + ".png";
  entry.startMs = 40LL * number;
  entry.endMs = 40LL * number + 33;
  entry.pts = 0x1FFFFFFFFLL - number;
  entry.x = number % 720;
  entry.y = 500 + number % 7;
  entry.width = 640;
  entry.height = 29 + number % 3;
  entry.canvasWidth = 720;
  entry.canvasHeight = 576;
  entry.pageTimeout = static_cast<uint8_t>(number);
  entry.flags = number & 15;
  entry.endReason = number % 2 ? "page_time_out" : "next page";
  if (number % 5 == 0) {
    entry.bdnFile = "bdn/" + entry.file;
    entry.bdnX = 1;
    entry.bdnY = 2;
    entry.bdnWidth = 1280;
    entry.bdnHeight = 58;
  }
  if (number % 3 == 0) {
    entry.read = true;
    entry.confidence = number % 101;
    // Text of any length and bytes, one line in four empty.
    for (int i = 0; i < number % 4; ++i) {
      entry.lines.push_back(OcrLine{std::string(static_cast<size_t>(number % 300), 'a' + i) +
                                        "\xC3\xA9\n\0" + std::to_string(i),
                                    i * 30, i == 1, i == 2 ? "yellow" : ""});
    }
  }
  return entry;
}

void ExpectSame(const IndexEntry& a, const IndexEntry& b) {
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.startMs, b.startMs);
  EXPECT_EQ(a.endMs, b.endMs);
  EXPECT_EQ(a.pts, b.pts);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.canvasWidth, b.canvasWidth);
  EXPECT_EQ(a.canvasHeight, b.canvasHeight);
  EXPECT_EQ(a.pageTimeout, b.pageTimeout);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.endReason, b.endReason);
  EXPECT_EQ(a.bdnFile, b.bdnFile);
  EXPECT_EQ(a.bdnX, b.bdnX);
  EXPECT_EQ(a.bdnY, b.bdnY);
  EXPECT_EQ(a.bdnWidth, b.bdnWidth);
  EXPECT_EQ(a.bdnHeight, b.bdnHeight);
  EXPECT_EQ(a.read, b.read);
  EXPECT_EQ(a.confidence, b.confidence);
  ASSERT_EQ(a.lines.size(), b.lines.size());
  for (size_t i = 0; i < a.lines.size(); ++i) {
    EXPECT_EQ(a.lines[i].text, b.lines[i].text);
    EXPECT_EQ(a.lines[i].confidence, b.lines[i].confidence);
    EXPECT_EQ(a.lines[i].italic, b.lines[i].italic);
    EXPECT_EQ(a.lines[i].colour, b.lines[i].colour);
  }
}

// Every entry 1..count, in order, once.
void ExpectEntries(const IndexEntryLog& log, int count) {
  ASSERT_EQ(log.size(), static_cast<size_t>(count));
  int number = 0;
  for (const IndexEntry& entry : log) {
    ++number;
    ASSERT_LE(number, count);
    ExpectSame(entry, Entry(number));
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(number, count);
  if (count > 0) {
    ExpectSame(log.front(), Entry(1));
    ExpectSame(log.back(), Entry(count));
  }
}

struct LogCase {
  const char* name;
  int count;
};

class IndexEntryLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(IndexEntryLogTest, GivesEveryEntryBackInOrderOnEveryPass) {
  IndexEntryLog log;
  const int count = GetParam().count;
  for (int n = 1; n <= count / 2; ++n) log.push_back(Entry(n));
  ExpectEntries(log, count / 2);
  // More entries after a pass (a live run rewrites its indexes as it goes).
  for (int n = count / 2 + 1; n <= count; ++n) log.push_back(Entry(n));
  ExpectEntries(log, count);
  ExpectEntries(log, count);
  const IndexEntryLog copy = log;
  ExpectEntries(copy, count);
  IndexEntryLog moved = std::move(log);
  ExpectEntries(moved, count);
}

// The index files are written on threads of their own, each reading the
// same log back at once: every pass still gets every entry in order.
TEST(IndexEntryLogThreads, PassesAtOnceEachGetEveryEntry) {
  IndexEntryLog log;
  constexpr int kCount = 20000;
  for (int n = 1; n <= kCount; ++n) log.push_back(Entry(n));
  std::vector<std::thread> passes;
  for (int t = 0; t < 3; ++t) passes.emplace_back([&log] { ExpectEntries(log, kCount); });
  for (std::thread& pass : passes) pass.join();
}

INSTANTIATE_TEST_SUITE_P(Sizes, IndexEntryLogTest,
                         ::testing::ValuesIn(std::vector<LogCase>{
                             {"empty", 0},
                             {"one", 1},
                             {"below_one_spill", 200},
                             {"many_spills", 20000},
                         }),
                         [](const ::testing::TestParamInfo<LogCase>& each) {
                           return std::string(each.param.name);
                         });

}  // namespace
}  // namespace velmora::testing
