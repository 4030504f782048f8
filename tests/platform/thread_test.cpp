/*
 * Runs small bodies on real threads and checks starting, waiting, refusal and destruction. Each
 * body gets a Work through its void pointer and counts its run in an atomic, which the test reads
 * from its own thread. The release event holds a body back, so a test can examine a thread that
 * has surely not finished. Work is declared before Thread in these tests and is therefore
 * destroyed after it.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/event.h"
#include "platform/thread.h"

namespace velmora::platform {
namespace {

struct Work {
  // Once set it stays set, so a body that reaches its wait after the Set call still passes.
  Event release{/*manualReset=*/true, /*initiallySignalled=*/false};
  std::atomic<int> runs{0};
};

void RunOnce(void* context) { static_cast<Work*>(context)->runs.fetch_add(1); }

void RunWhenReleased(void* context) {
  auto* work = static_cast<Work*>(context);
  work->release.Wait(kInfinite);
  work->runs.fetch_add(1);
}

class ThreadPriorities : public testing::TestWithParam<ThreadPriority> {};

TEST_P(ThreadPriorities, RunsTheBodyWithItsContextOnce) {
  Work work;
  Thread thread;
  ASSERT_TRUE(thread.Start(&RunOnce, &work, GetParam()));
  // RunOnce may already have returned here, so this expects Running to stay true until a Wait has
  // succeeded, not just while the body executes.
  EXPECT_TRUE(thread.Running());
  EXPECT_TRUE(thread.Wait(kInfinite));
  EXPECT_FALSE(thread.Running());
  EXPECT_EQ(work.runs.load(), 1);
  // Waiting again on a released thread answers at once.
  EXPECT_TRUE(thread.Wait(0));
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadPriorities,
                         testing::Values(ThreadPriority::Normal, ThreadPriority::TimeCritical),
                         [](const testing::TestParamInfo<ThreadPriority>& row) {
                           return row.param == ThreadPriority::Normal ? "Normal" : "TimeCritical";
                         });

TEST(Thread, TimedWaitOnARunningThreadAnswersFalseAndKeepsIt) {
  Work work;
  Thread thread;
  ASSERT_TRUE(thread.Start(&RunWhenReleased, &work, ThreadPriority::Normal));
  // The body cannot get past release before the Set below, so this wait has to time out however
  // the threads are scheduled.
  EXPECT_FALSE(thread.Wait(20));
  EXPECT_TRUE(thread.Running());
  EXPECT_EQ(work.runs.load(), 0);
  work.release.Set();
  EXPECT_TRUE(thread.Wait(kInfinite));
  EXPECT_EQ(work.runs.load(), 1);
}

TEST(Thread, RefusesASecondStartWhileHeldAndANullBody) {
  Work work;
  Thread thread;
  EXPECT_FALSE(thread.Start(nullptr, &work, ThreadPriority::Normal));
  EXPECT_FALSE(thread.Running());
  ASSERT_TRUE(thread.Start(&RunWhenReleased, &work, ThreadPriority::Normal));
  // The refused body must not run either: the count checked below is 1, from RunWhenReleased
  // alone, and would be 2 if RunOnce had run as well.
  EXPECT_FALSE(thread.Start(&RunOnce, &work, ThreadPriority::Normal));
  work.release.Set();
  EXPECT_TRUE(thread.Wait(kInfinite));
  EXPECT_EQ(work.runs.load(), 1);
  // Released, the object can start another thread.
  ASSERT_TRUE(thread.Start(&RunOnce, &work, ThreadPriority::Normal));
  EXPECT_TRUE(thread.Wait(kInfinite));
  EXPECT_EQ(work.runs.load(), 2);
}

TEST(Thread, DestroyingAFinishedThreadThatWasNeverWaitedOnIsClean) {
  Work work;
  {
    // The inner scope destroys the thread without a Wait on it. Nothing sets release in this test,
    // so the wait in the loop is only a short pause between looks at runs.
    Thread thread;
    ASSERT_TRUE(thread.Start(&RunOnce, &work, ThreadPriority::Normal));
    while (work.runs.load() == 0) work.release.Wait(1);
  }
  EXPECT_EQ(work.runs.load(), 1);
}

}  // namespace
}  // namespace velmora::platform
