// Whether a standard stream is a terminal, for tools that show progress only
// to a person watching.
#ifndef VELMORA_PLATFORM_TERMINAL_H
#define VELMORA_PLATFORM_TERMINAL_H

namespace velmora::platform {

bool StandardErrorIsTerminal();
// Reads of standard input give the bytes as sent (no text-mode translation).
void SetStandardInputBinary();

}  // namespace velmora::platform

#endif
