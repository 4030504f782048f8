// Interrupt requests of the user (SIGINT/SIGTERM, a console's Ctrl+C or
// close), noted rather than acted on, so that a program ends its work in
// order: for the tool's live extraction.
#ifndef VELMORA_PLATFORM_INTERRUPT_H
#define VELMORA_PLATFORM_INTERRUPT_H

namespace velmora::platform {

// From now on an interrupt request only sets the flag Interrupted reads.
void WatchInterrupts();
bool Interrupted();

}  // namespace velmora::platform

#endif
