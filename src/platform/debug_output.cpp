/*
 * Sends each non-null line to the OS channel first and then to the sink, if one is installed, held
 * in an atomic pointer that can be swapped while lines are written.
 */
#include "platform/debug_output.h"

#include <atomic>

namespace velmora::platform {

namespace {
std::atomic<DebugSink*> g_sink{nullptr};
}

void DebugLine(const char* line) {
  if (line == nullptr) return;
  WriteToOsDebugChannel(line);
  // Loaded once, so the null test and the call use the same pointer.
  if (DebugSink* sink = g_sink.load(std::memory_order_acquire)) sink->Write(line);
}

DebugSink* SetDebugSink(DebugSink* sink) {
  return g_sink.exchange(sink, std::memory_order_acq_rel);
}

}  // namespace velmora::platform
