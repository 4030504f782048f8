// The debug output channel for the library's diagnostic lines.
//
// Lines keep their exact text, line end included. On Windows they go to the
// debugger output. Elsewhere they stay silent unless a debugger traces the
// process, when they go to standard error. Tests and our own tools can capture
// them through a sink; the sink hook is internal and never exported from the
// shared library.
#ifndef VELMORA_PLATFORM_DEBUG_OUTPUT_H
#define VELMORA_PLATFORM_DEBUG_OUTPUT_H

namespace velmora::platform {

class DebugSink {
 public:
  virtual ~DebugSink() = default;
  virtual void Write(const char* line) = 0;
};

// Writes one diagnostic line (ASCII text).
void DebugLine(const char* line);

// Installs a sink that receives every line besides the OS channel; nullptr
// removes it. Returns the previous sink.
DebugSink* SetDebugSink(DebugSink* sink);

// The OS channel itself, one implementation per platform.
void WriteToOsDebugChannel(const char* line);

}  // namespace velmora::platform

#endif
