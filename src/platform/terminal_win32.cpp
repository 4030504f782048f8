#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/terminal.h"

namespace velmora::platform {

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void SetStandardInputBinary() { _setmode(_fileno(stdin), _O_BINARY); }

int32_t ReadStandardInput(void* buffer, int32_t size) {
  if (size <= 0) return 0;
  DWORD read = 0;
  if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(size), &read, nullptr)) {
    return static_cast<int32_t>(read);
  }
  // The writer of a pipe closed it: the end, not an error.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

}  // namespace velmora::platform
