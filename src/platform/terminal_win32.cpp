#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "platform/terminal.h"

namespace velmora::platform {

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void SetStandardInputBinary() { _setmode(_fileno(stdin), _O_BINARY); }

}  // namespace velmora::platform
