/*
 * Allocates an assembly's payload buffer without throwing, and zeroes its length and time-stamp
 * fields while leaving that buffer in place for the next payload.
 */
#include "component/pes_assembly.h"

#include <new>

namespace velmora::component {

bool PesAssembly::Allocate() {
  payload.reset(new (std::nothrow) uint8_t[kAssemblyPayloadSize]);
  return payload != nullptr;
}

void PesAssembly::ClearDecoded() {
  length = 0;
  expectedLength = 0;
  pts = 0;
  hasPts = false;
}

Result Assemble(const ts::CTsParser& parser, const uint8_t* packet, PesAssembly& assembly) {
  (void)parser;
  (void)packet;
  (void)assembly;
  return kFail;
}

}  // namespace velmora::component
