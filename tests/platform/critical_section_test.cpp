/*
 * Checks that a critical section is re-entrant for its owner and shuts out other threads. One test
 * watches a second thread through an event while the owner gives up its entries; the other lets
 * four threads raise a plain counter. The tests join their threads before the shared locals go out
 * of scope.
 */
#include <gtest/gtest.h>

#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace velmora::platform {
namespace {

struct Contender {
  CriticalSection* section;
  Event entered{/*manualReset=*/true, /*initiallySignalled=*/false};
};

void EnterAndLeave(void* context) {
  auto* contender = static_cast<Contender*>(context);
  contender->section->Enter();
  contender->entered.Set();
  contender->section->Leave();
}

TEST(CriticalSection, OwnerMayEnterAgainAndOthersWaitForTheLastLeave) {
  CriticalSection section;
  section.Enter();
  section.Enter();
  // Two entries less one leave: the section is still held.
  section.Leave();

  Contender contender{&section};
  Thread thread;
  ASSERT_TRUE(thread.Start(&EnterAndLeave, &contender, ThreadPriority::Normal));
  // Still held once: the other thread must not get in.
  EXPECT_FALSE(contender.entered.Wait(50));
  section.Leave();
  EXPECT_TRUE(contender.entered.Wait(kInfinite));
  EXPECT_TRUE(thread.Wait(kInfinite));
}

struct Counter {
  CriticalSection section;
  int value = 0;  // deliberately not atomic: only the lock protects it
};

constexpr int kIncrements = 20000;

void Increment(void* context) {
  auto* counter = static_cast<Counter*>(context);
  for (int i = 0; i < kIncrements; ++i) {
    CriticalSectionLock lock(counter->section);
    // Reading and writing in separate steps means two threads inside at once could lose an
    // increment.
    const int seen = counter->value;
    counter->value = seen + 1;
  }
}

TEST(CriticalSection, ExcludesOtherThreads) {
  Counter counter;
  constexpr int kThreads = 4;
  Thread threads[kThreads];
  for (Thread& thread : threads) {
    ASSERT_TRUE(thread.Start(&Increment, &counter, ThreadPriority::Normal));
  }
  for (Thread& thread : threads) EXPECT_TRUE(thread.Wait(kInfinite));
  // 4 * 20000 = 80000, reached only when no increment is lost.
  EXPECT_EQ(counter.value, kThreads * kIncrements);
}

}  // namespace
}  // namespace velmora::platform
