#include <signal.h>

#include "platform/interrupt.h"

namespace velmora::platform {

namespace {
volatile sig_atomic_t g_interrupted = 0;
void Note(int) { g_interrupted = 1; }
}  // namespace

void WatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = &Note;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

}  // namespace velmora::platform
