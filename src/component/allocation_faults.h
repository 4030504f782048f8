// A seam for tests: makes the allocations of object creation fail on purpose
// so that the unwinding of a half-built object can be checked.
#ifndef VELMORA_COMPONENT_ALLOCATION_FAULTS_H
#define VELMORA_COMPONENT_ALLOCATION_FAULTS_H

namespace velmora::component {

// The next `allowed` guarded allocations succeed and the one after fails,
// once; a negative value turns failures off.
void FailAllocationAfter(int allowed);
// Asked before each guarded allocation; false means act as if it failed.
bool AllocationAllowed();

}  // namespace velmora::component

#endif
