#include <unistd.h>

#include "platform/terminal.h"

namespace velmora::platform {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void SetStandardInputBinary() {}  // POSIX streams are binary

}  // namespace velmora::platform
