// PidCounters: what the packets of each PID showed on their way through the
// demultiplexer (ISO/IEC 13818-1 2.4.3.2 and 2.4.3.3): packets, continuity
// errors, transport errors, scrambled packets, and the losses of packet sync
// that came just before one of its packets. A fixed table of 8192 entries;
// nothing is allocated per packet.
#ifndef VELMORA_TS_PID_COUNTERS_H
#define VELMORA_TS_PID_COUNTERS_H

#include <array>
#include <cstdint>

namespace velmora::ts {

struct PidCount {
  uint64_t packets = 0;
  uint64_t continuityErrors = 0;
  uint64_t transportErrors = 0;
  uint64_t scrambledPackets = 0;
  uint64_t syncLosses = 0;
};

class PidCounters {
 public:
  static constexpr int32_t kPidCount = 8192;

  // Counts one 188-byte packet; syncLosses are the losses of sync the framer
  // met just before it.
  void Count(const uint8_t* packet, int32_t syncLosses);
  // Forgets everything (a source read again from its start).
  void Clear();
  // The bytes that follow do not continue the last ones (a gap in the
  // source): the next counter of every PID is not checked against the last.
  void MarkGap();

  // The PIDs met, in PID order: index-th one, false past the last.
  int32_t pidCount() const { return pidsMet_; }
  bool At(int32_t index, uint16_t& pid, PidCount& count) const;
  const PidCount& Of(uint16_t pid) const { return counts_[pid & 0x1FFF]; }

 private:
  // Per PID: the last continuity_counter of a packet with payload, and
  // whether it was a repeat already (one duplicate is allowed).
  struct Continuity {
    uint8_t last = 0;
    bool known = false;
    bool repeated = false;
  };

  std::array<PidCount, kPidCount> counts_{};
  std::array<Continuity, kPidCount> continuity_{};
  int32_t pidsMet_ = 0;
};

}  // namespace velmora::ts

#endif
