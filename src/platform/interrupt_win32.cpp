/*
 * Registers a console control handler that sets an atomic flag, which Interrupted polls from
 * whatever thread asks.
 */
#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace velmora::platform {

namespace {
std::atomic<bool> g_interrupted{false};
BOOL WINAPI Note(DWORD) {
  g_interrupted.store(true);
  // TRUE marks the event as handled, so Ctrl+C does not reach the default handler, which ends the
  // process.
  return TRUE;
}
}  // namespace

void WatchInterrupts() { SetConsoleCtrlHandler(&Note, TRUE); }

bool Interrupted() { return g_interrupted.load(); }

}  // namespace velmora::platform
