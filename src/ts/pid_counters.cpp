#include "ts/pid_counters.h"

#include "ts/ts_packet.h"

namespace velmora::ts {

void PidCounters::Count(const uint8_t* packet, int32_t syncLosses) {
  const uint16_t pid = PacketPid(packet);
  PidCount& count = counts_[pid];
  if (count.packets == 0) ++pidsMet_;
  ++count.packets;
  if (syncLosses > 0) count.syncLosses += static_cast<uint64_t>(syncLosses);
  if ((packet[1] & 0x80) != 0) {
    // The header itself may be wrong: its counter proves nothing, and the
    // next one is not held against it.
    ++count.transportErrors;
    continuity_[pid].known = false;
    return;
  }
  if (ScramblingControl(packet) != 0) ++count.scrambledPackets;
  // The null PID carries no meaningful counter; packets without payload do
  // not advance it (2.4.3.3).
  if (pid == 0x1FFF || !HasPayload(packet)) return;
  Continuity& c = continuity_[pid];
  const uint8_t cc = ContinuityCounter(packet);
  if (c.known && !Discontinuity(packet)) {
    if (cc == c.last) {
      // One repeat of a packet is allowed; a second is an error.
      if (c.repeated) ++count.continuityErrors;
      c.repeated = true;
      return;
    }
    if (cc != ((c.last + 1) & 0x0F)) ++count.continuityErrors;
  }
  c.last = cc;
  c.known = true;
  c.repeated = false;
}

void PidCounters::Clear() {
  counts_.fill(PidCount{});
  continuity_.fill(Continuity{});
  pidsMet_ = 0;
}

void PidCounters::MarkGap() {
  for (Continuity& c : continuity_) c.known = false;
}

bool PidCounters::At(int32_t index, uint16_t& pid, PidCount& count) const {
  if (index < 0 || index >= pidsMet_) return false;
  int32_t seen = 0;
  for (int32_t p = 0; p < kPidCount; ++p) {
    if (counts_[p].packets == 0) continue;
    if (seen++ == index) {
      pid = static_cast<uint16_t>(p);
      count = counts_[p];
      return true;
    }
  }
  return false;
}

}  // namespace velmora::ts
