// The library's diagnostic lines on the debug channel: fixed texts, some with
// one number. Nothing a host passed in (a path, an authorization) is written.
#ifndef VELMORA_COMPONENT_DIAGNOSTICS_H
#define VELMORA_COMPONENT_DIAGNOSTICS_H

#include <cstdint>

namespace velmora::component {

// Writes line, a fixed text ending in "\n".
void Diagnose(const char* line);
// Writes format with its one "%lld" replaced by value.
void Diagnose(const char* format, int64_t value);

}  // namespace velmora::component

#endif
