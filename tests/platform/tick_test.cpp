/*
 * Reads the tick count 2000 times and requires that no read is smaller than the one before; equal
 * neighbours pass.
 */
#include <gtest/gtest.h>

#include "platform/event.h"
#include "platform/tick.h"

namespace velmora::platform {
namespace {

TEST(Tick, NeverGoesBackwards) {
  uint64_t previous = TickCount64();
  Event pause(true, false);
  for (int i = 0; i < 2000; ++i) {
    // Nothing sets the event, so these ten waits just let time pass between reads.
    if (i % 200 == 0) pause.Wait(1);
    const uint64_t now = TickCount64();
    ASSERT_GE(now, previous) << "read " << i;
    previous = now;
  }
}

}  // namespace
}  // namespace velmora::platform
