// PesAssembly: the one reassembler of PES packets from the transport packets
// of one PID, with continuity checks (ISO/IEC 13818-1 2.4.3.3), the declared
// PES_packet_length as the end of a PES (2.4.3.7), a start the PID does not
// carry (a padding PES) ending the PES before it, and a flush at the end of
// the source. Retrieval and the probe's stream analysis both use it; they
// differ only in the rules below.
#ifndef VELMORA_TS_PES_ASSEMBLY_H
#define VELMORA_TS_PES_ASSEMBLY_H

#include <cstdint>
#include <memory>

#include "platform/result.h"
#include "ts/pes_header.h"

namespace velmora::ts {

inline constexpr int32_t kAssemblyPayloadSize = 512000;
inline constexpr int32_t kAssemblyHeldSize = 192;

// Where the users of the assembler differ.
struct PesRules {
  // A PES stream is taken from its first start with a PTS (retrieval places
  // every PES on the time line); the analysis takes any start.
  bool firstStartNeedsPts = true;
  // A scrambled packet breaks the PES (the analysis would read noise);
  // retrieval hands scrambled subtitle data to the decoder as it comes.
  bool scrambledBreaks = false;
  // A PES longer than the buffer: retrieval abandons it; the analysis drops
  // what it holds and collects the rest, to read the PES from its tail.
  bool overflowKeepsTail = false;
};

inline constexpr PesRules kRetrievalRules{};
inline constexpr PesRules kAnalysisRules{false, true, true};

struct PesAssembly {
  bool started = false;
  bool overflowed = false;  // the tail of an overlong PES is being collected
  int32_t length = 0;
  int32_t capacity = 0;  // bytes of payload
  int32_t heldLength = 0;
  uint16_t expectedLength = 0;
  uint16_t heldExpectedLength = 0;
  int64_t pts = 0;
  int64_t heldPts = 0;
  bool hasPts = false;
  bool heldHasPts = false;
  uint16_t lastContinuity = 0;
  std::unique_ptr<uint8_t[]> payload;  // capacity bytes
  uint8_t held[kAssemblyHeldSize] = {};

  // Allocates the payload buffer (kAssemblyPayloadSize bytes unless told);
  // false when memory is short.
  bool Allocate(int32_t bytes = kAssemblyPayloadSize);
  // Frees the buffer and forgets the PES (a stream no longer fed).
  void Release();
  // Clears what the decode of a completed PES packet has used.
  void ClearDecoded();
};

// Takes one transport packet (188 bytes at packet) with its header as
// ReadPesHeader read it (headerRead its answer). Answers kOk when the
// assembly now holds a complete PES packet, kFail otherwise. A complete PES
// ended by the start of the next one leaves that start held (heldLength).
Result Assemble(const uint8_t* packet, Result headerRead, const PesHeaderInfo& header,
                PesAssembly& assembly, const PesRules& rules = kRetrievalRules);
// The same, reading the header itself.
Result Assemble(const uint8_t* packet, PesAssembly& assembly,
                const PesRules& rules = kRetrievalRules);

// The source ended: no next start will end the PES in the assembly. Answers
// kOk when it now holds a complete PES packet (one without a declared length,
// or a start held back that holds its whole length); else the assembly is
// emptied and the answer is kFail.
Result FlushAtEnd(PesAssembly& assembly);

}  // namespace velmora::ts

#endif
