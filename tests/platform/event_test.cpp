/*
 * Checks manual-reset and auto-reset events, first on one thread and then between threads. The
 * table-driven test plays a list of steps on a fresh event and checks the answer of each wait. The
 * threaded tests share an event and atomics with their helpers through a context pointer, so they
 * join the threads before those locals end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/thread.h"

namespace velmora::platform {
namespace {

// The two polls wait 0 ms and answer at once; TimedOut waits 20 ms, so it also covers a wait that
// really blocks.
enum class Step { Set, Reset, PollSignalled, PollNotSignalled, TimedOut };

struct EventCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* description;
  bool manualReset;
  bool initiallySignalled;
  std::vector<Step> steps;
};

class EventSequence : public testing::TestWithParam<EventCase> {};

TEST_P(EventSequence, AnswersEachWait) {
  const EventCase& c = GetParam();
  Event event(c.manualReset, c.initiallySignalled);
  ASSERT_TRUE(event.Valid());
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    switch (c.steps[i]) {
      case Step::Set:
        event.Set();
        break;
      case Step::Reset:
        event.Reset();
        break;
      case Step::PollSignalled:
        // On an auto-reset event a successful poll also takes the signal, which changes what the
        // next step sees.
        EXPECT_TRUE(event.Wait(0));
        break;
      case Step::PollNotSignalled:
        EXPECT_FALSE(event.Wait(0));
        break;
      case Step::TimedOut:
        EXPECT_FALSE(event.Wait(20));
        break;
    }
  }
}

// Sets do not add up. In AutoSetTwiceIsOneSignal the first poll takes the signal left by both
// sets, and the second finds none.
const EventCase kEventCases[] = {
    {"ManualStaysSignalledUntilReset",
     true,
     false,
     {Step::PollNotSignalled, Step::Set, Step::PollSignalled, Step::PollSignalled, Step::Reset,
      Step::PollNotSignalled, Step::TimedOut}},
    {"ManualInitiallySignalled", true, true, {Step::PollSignalled, Step::PollSignalled}},
    {"AutoWakesOneWaitThenClears",
     false,
     false,
     {Step::Set, Step::PollSignalled, Step::PollNotSignalled, Step::TimedOut}},
    {"AutoInitiallySignalledClearsOnFirstWait",
     false,
     true,
     {Step::PollSignalled, Step::PollNotSignalled}},
    {"AutoSetTwiceIsOneSignal",
     false,
     false,
     {Step::Set, Step::Set, Step::PollSignalled, Step::PollNotSignalled}},
    {"AutoResetBeforeWait", false, false, {Step::Set, Step::Reset, Step::TimedOut}},
    {"UnsignalledTimesOut", true, false, {Step::TimedOut, Step::TimedOut}},
};

INSTANTIATE_TEST_SUITE_P(Events, EventSequence, testing::ValuesIn(kEventCases),
                         [](const testing::TestParamInfo<EventCase>& row) {
                           return std::string(row.param.description);
                         });

struct Signaller {
  Event* event;
  std::atomic<bool> setCalled{false};
};

void SignalLater(void* context) {
  auto* signaller = static_cast<Signaller*>(context);
  Event pause(true, false);
  // Nobody sets this event, so the wait is a 30 ms delay that lets the test thread reach its own
  // wait first.
  pause.Wait(30);
  // Stored before Set: a waiter woken by the signal must find the flag true, so a false flag means
  // the wait returned early.
  signaller->setCalled.store(true);
  signaller->event->Set();
}

TEST(Event, TimedWaitReturnsOnlyOnceSignalledFromAnotherThread) {
  for (const bool manualReset : {true, false}) {
    SCOPED_TRACE(manualReset ? "manual reset" : "auto reset");
    Event event(manualReset, false);
    Signaller signaller{&event};
    Thread thread;
    ASSERT_TRUE(thread.Start(&SignalLater, &signaller, ThreadPriority::Normal));
    // The long limit is there to end a broken run; a working one returns after about 30 ms.
    EXPECT_TRUE(event.Wait(60000));
    EXPECT_TRUE(signaller.setCalled.load());
    EXPECT_TRUE(thread.Wait(kInfinite));
  }
}

struct Waiter {
  Event* event;
  std::atomic<int>* woken;
};

void WaitOnce(void* context) {
  auto* waiter = static_cast<Waiter*>(context);
  // A wait that times out is not counted, so woken holds the number of waiters released by a
  // signal.
  if (waiter->event->Wait(60000)) waiter->woken->fetch_add(1);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Event event(/*manualReset=*/false, false);
  std::atomic<int> woken{0};
  Waiter waiter{&event, &woken};
  Thread first;
  Thread second;
  ASSERT_TRUE(first.Start(&WaitOnce, &waiter, ThreadPriority::Normal));
  ASSERT_TRUE(second.Start(&WaitOnce, &waiter, ThreadPriority::Normal));
  Event pause(true, false);
  pause.Wait(30);  // let both block
  // Whichever waiter takes this signal clears it, so the other has to wait for the second Set.
  event.Set();
  while (woken.load() == 0) pause.Wait(5);
  // Gives a second waiter, if wrongly released, time to show up in the count before it is checked.
  pause.Wait(50);
  EXPECT_EQ(woken.load(), 1);
  event.Set();
  EXPECT_TRUE(first.Wait(kInfinite));
  EXPECT_TRUE(second.Wait(kInfinite));
  EXPECT_EQ(woken.load(), 2);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  Event event(/*manualReset=*/true, false);
  std::atomic<int> woken{0};
  Waiter waiter{&event, &woken};
  Thread threads[3];
  for (Thread& thread : threads) {
    ASSERT_TRUE(thread.Start(&WaitOnce, &waiter, ThreadPriority::Normal));
  }
  // No pause is needed before this: the event stays signalled, so a thread that begins its wait
  // after the Set still gets through.
  event.Set();
  for (Thread& thread : threads) EXPECT_TRUE(thread.Wait(kInfinite));
  EXPECT_EQ(woken.load(), 3);
}

}  // namespace
}  // namespace velmora::platform
