// The library-wide count of live CVelmoraObj instances, which decides whether
// the library may be unloaded.
#ifndef VELMORA_COMPONENT_OBJECT_COUNT_H
#define VELMORA_COMPONENT_OBJECT_COUNT_H

#include <cstdint>

namespace velmora::component {

void IncrementLiveObjects();
void DecrementLiveObjects();
int32_t LiveObjects();

}  // namespace velmora::component

#endif
