// PidCounters: what the packets of each PID showed on their way through the
// demultiplexer (ISO/IEC 13818-1 2.4.3.2 and 2.4.3.3): packets, continuity
// errors, transport errors, scrambled packets, and the losses of packet sync
// that came just before one of its packets. A fixed table of 8192 entries
// and a bit per PID met, so that the queries, a clear and a gap walk only the
// PIDs a stream has (a few dozen) and never touch the rest of the table;
// nothing is allocated per packet. An entry is written first when its PID is
// met: the table is left as the allocator gave it, so that its 393 KB cost no
// page faults for PIDs a stream never has (a start-up cost of every object).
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

  // Provided, not defaulted: a defaulted one would let `PidCounters{}` zero
  // the whole table.
  PidCounters() {}

  // Counts one 188-byte packet; syncLosses are the losses of sync the framer
  // met just before it. Inline: retrieval calls it for every packet.
  void Count(const uint8_t* packet, int32_t syncLosses) {
    // The bytes are read before anything is written: the writes could alias
    // them, and would make the compiler read them again.
    const uint8_t b1 = packet[1];
    const uint8_t b3 = packet[3];
    const auto pid = static_cast<uint16_t>(((b1 & 0x1F) << 8) | packet[2]);
    if (!Met(pid)) Meet(pid);
    Entry& entry = entries_[pid].entry;
    ++entry.count.packets;
    // A clean packet with payload and no adaptation field, the counter one
    // on from the last: the one check. Anything else takes the slow path.
    const uint8_t state = entry.state;
    if ((syncLosses | (b1 & 0x80) | ((b3 ^ 0x10) & 0xF0)) == 0 && (state & kKnown) != 0 &&
        (b3 & 0x0F) == ((state + 1) & 0x0F)) {
      entry.state = static_cast<uint8_t>(kKnown | (b3 & 0x0F));
      return;
    }
    CountSlowly(packet, pid, entry, syncLosses);
  }
  // Forgets everything (a source read again from its start).
  void Clear();
  // The bytes that follow do not continue the last ones (a gap in the
  // source): the next counter of every PID is not checked against the last.
  void MarkGap();

  // The PIDs met, in PID order: index-th one, false past the last.
  int32_t pidCount() const;
  bool At(int32_t index, uint16_t& pid, PidCount& count) const;
  PidCount Of(uint16_t pid) const {
    pid &= 0x1FFF;
    return Met(pid) ? entries_[pid].entry.count : PidCount{};
  }

 private:
  // Per PID: its counts and, in state, the last continuity_counter of a
  // packet with payload (low 4 bits), whether that was a repeat already (one
  // duplicate is allowed) and whether a counter is known at all.
  static constexpr uint8_t kRepeated = 0x10;
  static constexpr uint8_t kKnown = 0x20;
  struct Entry {
    PidCount count;
    uint8_t state = 0;
  };
  // An entry not yet begun: its bytes are not written until its PID is met.
  union Slot {
    Slot() {}
    Entry entry;
  };

  static constexpr int32_t kWordBits = 64;
  static constexpr int32_t kWords = kPidCount / kWordBits;

  void CountSlowly(const uint8_t* packet, uint16_t pid, Entry& entry, int32_t syncLosses);
  bool Met(uint16_t pid) const { return (met_[pid / kWordBits] >> (pid % kWordBits) & 1) != 0; }
  void Meet(uint16_t pid) {
    entries_[pid].entry = Entry{};
    met_[pid / kWordBits] |= uint64_t{1} << (pid % kWordBits);
    ++metCount_;
  }
  // Calls visit(pid) for each PID met, in PID order.
  template <typename Visit>
  void ForEachMet(Visit visit) const;

  std::array<Slot, kPidCount> entries_;
  std::array<uint64_t, kWords> met_{};
  int32_t metCount_ = 0;
};

}  // namespace velmora::ts

#endif
