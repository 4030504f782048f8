#include "ts/pid_counters.h"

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

void PidCounters::Clear() { entries_.fill(Entry{}); }

void PidCounters::MarkGap() {
  for (Entry& entry : entries_) entry.state = 0;
}

int32_t PidCounters::pidCount() const {
  int32_t met = 0;
  for (const Entry& entry : entries_) met += entry.count.packets != 0 ? 1 : 0;
  return met;
}

bool PidCounters::At(int32_t index, uint16_t& pid, PidCount& count) const {
  if (index < 0 || index >= kPidCount) return false;
  int32_t seen = 0;
  for (int32_t p = 0; p < kPidCount; ++p) {
    if (entries_[p].count.packets == 0) continue;
    if (seen++ == index) {
      pid = static_cast<uint16_t>(p);
      count = entries_[p].count;
      return true;
    }
  }
  return false;
}

}  // namespace velmora::ts
