#include <signal.h>

#include <atomic>

#include "platform/interrupt.h"

namespace velmora::platform {

namespace {
// Read by other threads than the one the signal lands on (velmora report and
// monitor follow each source on a thread of its own): a lock-free atomic,
// which a signal handler may also write.
std::atomic<int> g_interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);
void Note(int) { g_interrupted.store(1); }
}  // namespace

void WatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = &Note;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return g_interrupted.load() != 0; }

}  // namespace velmora::platform
