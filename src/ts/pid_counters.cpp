#include "ts/pid_counters.h"

#include <bit>

#include "ts/ts_packet.h"

namespace velmora::ts {

// The packet is counted already; what is left of the checks of Count.
void PidCounters::CountSlowly(const uint8_t* packet, uint16_t pid, Entry& entry,
                              int32_t syncLosses) {
  PidCount& count = entry.count;
  if (syncLosses > 0) count.syncLosses += static_cast<uint64_t>(syncLosses);
  if ((packet[1] & 0x80) != 0) {
    // The header itself may be wrong: its counter proves nothing, and the
    // next one is not held against it.
    ++count.transportErrors;
    entry.state = 0;
    return;
  }
  if (ScramblingControl(packet) != 0) ++count.scrambledPackets;
  // The null PID carries no meaningful counter; packets without payload do
  // not advance it (2.4.3.3).
  if (pid == 0x1FFF || !HasPayload(packet)) return;
  const uint8_t cc = ContinuityCounter(packet);
  const uint8_t last = entry.state & 0x0F;
  if ((entry.state & kKnown) != 0 && !Discontinuity(packet)) {
    if (cc == last) {
      if ((entry.state & kRepeated) != 0) ++count.continuityErrors;
      entry.state |= kRepeated;
      return;
    }
    if (cc != ((last + 1) & 0x0F)) ++count.continuityErrors;
  }
  entry.state = static_cast<uint8_t>(kKnown | cc);
}

template <typename Visit>
void PidCounters::ForEachMet(Visit visit) const {
  for (int32_t word = 0; word < kWords; ++word) {
    for (uint64_t bits = met_[word]; bits != 0; bits &= bits - 1) {
      visit(static_cast<uint16_t>(word * kWordBits + std::countr_zero(bits)));
    }
  }
}

void PidCounters::Clear() {
  met_.fill(0);
  metCount_ = 0;
}

// A PID not met has no counter to forget.
void PidCounters::MarkGap() {
  ForEachMet([this](uint16_t pid) { entries_[pid].entry.state = 0; });
}

int32_t PidCounters::pidCount() const { return metCount_; }

bool PidCounters::At(int32_t index, uint16_t& pid, PidCount& count) const {
  if (index < 0 || index >= metCount_) return false;
  // Whole words of PIDs before the one asked for are passed by their counts;
  // index < metCount_ bounds the walk.
  int32_t word = 0;
  for (int32_t inWord = std::popcount(met_[0]); index >= inWord;
       inWord = std::popcount(met_[word])) {
    index -= inWord;
    ++word;
  }
  uint64_t bits = met_[word];
  for (int32_t skip = 0; skip < index; ++skip) bits &= bits - 1;
  pid = static_cast<uint16_t>(word * kWordBits + std::countr_zero(bits));
  count = entries_[pid].entry.count;
  return true;
}

}  // namespace velmora::ts
