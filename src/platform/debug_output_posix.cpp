#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/debug_output.h"

namespace velmora::platform {

namespace {

// A developer sees the lines while a debugger (or strace) traces the process,
// the same moment the Windows debugger output would show them. Looked up once,
// at the first line: a status file opened per line would cost a busy receive
// loop three system calls a line; a tracer attached later sees no lines.
bool Traced() {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == nullptr) return false;
  char line[256];
  bool traced = false;
  while (fgets(line, sizeof line, status) != nullptr) {
    if (strncmp(line, "TracerPid:", 10) == 0) {
      traced = strtol(line + 10, nullptr, 10) != 0;
      break;
    }
  }
  fclose(status);
  return traced;
}

}  // namespace

void WriteToOsDebugChannel(const char* line) {
  static const bool traced = Traced();
  if (!traced) return;
  fputs(line, stderr);
}

}  // namespace velmora::platform
