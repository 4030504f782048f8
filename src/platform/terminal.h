// Whether a standard stream is a terminal, for tools that show progress only
// to a person watching.
#ifndef VELMORA_PLATFORM_TERMINAL_H
#define VELMORA_PLATFORM_TERMINAL_H

#include <cstdint>

namespace velmora::platform {

bool StandardErrorIsTerminal();
// Reads of standard input give the bytes as sent (no text-mode translation).
void SetStandardInputBinary();
// Reads what standard input has, up to size bytes, waiting until it has
// something: the count, 0 at its end, -1 on a read error.
int32_t ReadStandardInput(void* buffer, int32_t size);

}  // namespace velmora::platform

#endif
