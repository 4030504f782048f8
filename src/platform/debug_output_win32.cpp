#include <windows.h>

#include "platform/debug_output.h"

namespace velmora::platform {

void WriteToOsDebugChannel(const char* line) {
  // The lines are ASCII; anything else would be a bug in the caller and is
  // shown as '?' rather than guessed at. Long lines go out in pieces.
  WCHAR wide[256];
  const char* p = line;
  while (*p != '\0') {
    size_t used = 0;
    while (*p != '\0' && used + 1 < sizeof wide / sizeof wide[0]) {
      const auto byte = static_cast<unsigned char>(*p++);
      wide[used++] = byte < 0x80 ? static_cast<WCHAR>(byte) : L'?';
    }
    wide[used] = L'\0';
    OutputDebugStringW(wide);
  }
}

}  // namespace velmora::platform
