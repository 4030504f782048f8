// One program's time line from its PCRs: wraps, jumps, discontinuities, and
// PTS values read against the clock.
#include "ts/program_time_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {
namespace {

using ts::ProgramTimeLine;

// Feeds PCR values to a ProgramTimeLine and checks the milliseconds it gives for a PTS. Times
// count from the first PCR, which stays the origin through later wraps and jumps, and 90 ticks
// make one millisecond. The table places single PTS values, each on a fresh time line, and two
// longer tests cover a restart and joined copies. A PCR is judged against the one before it, so
// the order of the FeedPcr calls decides the result.
constexpr int64_t kWrap = ProgramTimeLine::kWrap;
constexpr int64_t kOrigin = 1000000;
constexpr int64_t kSecond = 90000;

struct TimeLineCase {
  std::string description;
  std::vector<std::pair<int64_t, bool>> pcrs;  // base, discontinuity_indicator
  int64_t pts;
  // With a single PCR this is the distance from it divided by 90, so a PTS 900 ticks earlier gives
  // -10.
  int64_t expectedMs;
  // The last PCR, plus kWrap once a wrap has been counted. A jump adds nothing: after
  // DiscontinuityAcrossTheTopIsNoWrap it is just 5.
  int64_t expectedRawClock;
};

class ProgramTimeLineTest : public ::testing::TestWithParam<TimeLineCase> {};

TEST_P(ProgramTimeLineTest, PlacesThePts) {
  const TimeLineCase& c = GetParam();
  ProgramTimeLine line;
  for (const auto& [pcr, discontinuity] : c.pcrs) line.FeedPcr(pcr, discontinuity);
  EXPECT_EQ(line.PresentationTimeMs(c.pts), c.expectedMs);
  EXPECT_EQ(line.RawClock(), c.expectedRawClock);
  EXPECT_EQ(line.origin(), c.pcrs.front().first);
}

// A step back counts as a wrap when it goes from near the top to near zero without a discontinuity
// flag; a jump holds the time reached and counts on from the new PCR. In PcrBackBy34sIsNoWrap the
// line stands at 34000 ms, so a PTS one second on gives 35000. A PTS may also lie across the wrap
// from the clock: in PtsJustBeforeThePcrWrapped it is 45000 - 9000 = 36000 ticks after the origin,
// or 400 ms.
const TimeLineCase kCases[] = {
    {"OneSecondAfterTheFirstPcr", {{kOrigin, false}}, kOrigin + kSecond, 1000, kOrigin},
    {"BeforeTheFirstPcrIsNegative", {{kOrigin, false}}, kOrigin - 900, -10, kOrigin},
    {"PcrNearTheTopThenNearZeroIsOneWrap",
     {{kWrap - kSecond, false}, {100, false}},
     0,
     1000,
     kWrap + 100},
    // Two copies of a 34 s file joined: the second copy continues the first.
    {"PcrBackBy34sIsNoWrap",
     {{kOrigin, false},
      {kOrigin + 9 * kSecond, false},
      {kOrigin + 18 * kSecond, false},
      {kOrigin + 27 * kSecond, false},
      {kOrigin + 34 * kSecond, false},
      {kOrigin, false}},
     kOrigin + kSecond,
     35000,
     kOrigin},
    {"ForwardJumpOfAnHourStandsStill",
     {{kOrigin, false}, {kOrigin + 3600 * kSecond, false}},
     kOrigin + 3600 * kSecond + kSecond,
     1000,
     kOrigin + 3600 * kSecond},
    {"DropOf900001FarFromTheTopIsAJump",
     {{kOrigin + 900001, false}, {kOrigin, false}},
     kOrigin + kSecond,
     1000,
     kOrigin},
    // A clock that only goes forward: any step back is a splice.
    {"SmallDropHoldsTheTimeLine",
     {{kOrigin + kSecond, false}, {kOrigin, false}},
     kOrigin + kSecond / 2,
     500,
     kOrigin},
    {"DiscontinuityIndicatorHoldsTheTimeLine",
     {{kOrigin, false}, {kOrigin + kSecond, true}},
     kOrigin + kSecond + kSecond / 2,
     500,
     kOrigin + kSecond},
    {"DiscontinuityAcrossTheTopIsNoWrap", {{kWrap - 1000, false}, {5, true}}, 5 + kSecond, 1000, 5},
    {"PtsOffByHoursTakesTheClock",
     {{kOrigin, false}, {kOrigin + 2 * kSecond, false}},
     kOrigin + 5 * 3600 * kSecond,
     2000,
     kOrigin + 2 * kSecond},
    {"PtsSixtySecondsAheadIsKept", {{kOrigin, false}}, kOrigin + 60 * kSecond, 60000, kOrigin},
    {"PtsJustOverSixtySecondsAheadTakesTheClock",
     {{kOrigin, false}},
     kOrigin + 60 * kSecond + 1,
     0,
     kOrigin},
    {"PtsJustBeforeThePcrWrapped",
     {{kWrap - kSecond / 2, false}, {kSecond / 20, false}},
     kWrap - kSecond / 10,
     400,
     kWrap + kSecond / 20},
    {"PtsJustAfterTheWrapWhileThePcrIsBefore",
     {{kWrap - kSecond / 2, false}},
     kSecond / 10,
     600,
     kWrap - kSecond / 2},
};
INSTANTIATE_TEST_SUITE_P(Cases, ProgramTimeLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.description; });

TEST(ProgramTimeLineTest, RestartRepeatsTheTimesOfTheFirstPass) {
  ProgramTimeLine line;
  // The bound is inclusive, so the line has reached 34000 ms when the PCR steps back.
  for (int64_t t = 0; t <= 34 * kSecond; t += kSecond) line.FeedPcr(kOrigin + t, false);
  line.FeedPcr(kOrigin, false);  // a join: the time line now has an offset
  ASSERT_EQ(line.PresentationTimeMs(kOrigin + kSecond), 35000);
  // Restart drops the last PCR and the offset but leaves the line started. If the offset survived,
  // the same PTS would give 35000 again below, not 1000.
  line.Restart();
  EXPECT_EQ(line.lastPcr(), ProgramTimeLine::kNone);
  EXPECT_TRUE(line.started());
  line.FeedPcr(kOrigin, false);
  EXPECT_EQ(line.PresentationTimeMs(kOrigin + kSecond), 1000);
}

TEST(ProgramTimeLineTest, JoinedCopiesGiveMonotonicTimes) {
  // Two copies of 34 s with a PCR every 100 ms and a PTS every second.
  ProgramTimeLine line;
  // Lies below the first expected time of 500 ms, so the first comparison holds.
  int64_t previous = -1;
  for (int copy = 0; copy < 2; ++copy) {
    for (int64_t t = 0; t < 34 * kSecond; t += kSecond / 10) {
      // The PCR is fed on every 100 ms step, so the clock is current when a PTS is placed; only
      // whole seconds go on to the check.
      line.FeedPcr(kOrigin + t, false);
      if (t % kSecond != 0) continue;
      const int64_t ms = line.PresentationTimeMs(kOrigin + t + kSecond / 2);
      // The join is where this could fail: the first copy's last time is 33000 + 500 = 33500 and
      // the second copy's first is 33900 + 500 = 34400.
      EXPECT_GT(ms, previous) << "copy " << copy << " at " << t;
      // The second copy is one copy's length (less one PCR interval) later.
      const int64_t expected = copy * (34000 - 100) + t / 90 + 500;
      EXPECT_EQ(ms, expected) << "copy " << copy << " at " << t;
      previous = ms;
    }
  }
}

}  // namespace
}  // namespace velmora::testing
