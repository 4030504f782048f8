// PesAssembly: reassembles the PES packets of one selected subtitle stream
// from its transport packets, with continuity checks.
#ifndef VELMORA_TS_PES_ASSEMBLY_H
#define VELMORA_TS_PES_ASSEMBLY_H

#include <cstdint>
#include <memory>

#include "platform/result.h"
#include "ts/ts_parser.h"

namespace velmora::ts {

inline constexpr int32_t kAssemblyPayloadSize = 512000;
inline constexpr int32_t kAssemblyHeldSize = 192;

struct PesAssembly {
  bool started = false;
  int32_t length = 0;
  int32_t heldLength = 0;
  uint16_t expectedLength = 0;
  uint16_t heldExpectedLength = 0;
  int64_t pts = 0;
  int64_t heldPts = 0;
  bool hasPts = false;
  bool heldHasPts = false;
  uint16_t lastContinuity = 0;
  std::unique_ptr<uint8_t[]> payload;  // kAssemblyPayloadSize bytes
  uint8_t held[kAssemblyHeldSize] = {};

  // Allocates the payload buffer; false when memory is short.
  bool Allocate();
  // Clears what the decode of a completed PES packet has used.
  void ClearDecoded();
};

// Takes one transport packet (188 bytes at packet). Answers kOk when the
// assembly now holds a complete PES packet, kFail otherwise.
Result Assemble(const CTsParser& parser, const uint8_t* packet, PesAssembly& assembly);

// The source ended: no next start will end the PES in the assembly. Answers
// kOk when it now holds a complete PES packet (one without a declared length,
// or a start held back that holds its whole length); else the assembly is
// emptied and the answer is kFail.
Result FlushAtEnd(PesAssembly& assembly);

}  // namespace velmora::ts

#endif
