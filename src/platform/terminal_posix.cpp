/*
 * Asks about descriptor 2 and reads descriptor 0 directly with read, past any stdio buffering.
 */
#include <errno.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace velmora::platform {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void SetStandardInputBinary() {}  // POSIX streams are binary

int32_t ReadStandardInput(void* buffer, int32_t size) {
  if (size <= 0) return 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, static_cast<size_t>(size));
    if (n >= 0) return static_cast<int32_t>(n);
    // A signal that arrives before any data is no error: the read starts over.
    if (errno != EINTR) return -1;
  }
}

}  // namespace velmora::platform
