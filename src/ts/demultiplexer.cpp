/*
 * Turns runs of bytes or whole datagrams into transport packets and keeps the tables that decide
 * which sinks get them. Register yields a handle, which the attach methods put into a PID's list
 * or the every-packet list; after each change the role masks are worked out again, because
 * dispatching tests those masks before it looks at a list. Until the framing is known, bytes go to
 * the detector; after that the framer hands each packet to OnFramed, which dispatches it with the
 * roles of the current feed.
 */
#include "ts/demultiplexer.h"

namespace velmora::ts {

Demultiplexer::Handle Demultiplexer::Register(uint8_t roles, PidSink sink, void* context,
                                              bool adaptationOnly) {
  // Entry 0 is never given out, so 31 of the 32 entries can be filled.
  if (sink == nullptr || handlerCount_ >= kHandlers) return 0;
  handlers_[handlerCount_] = Handler{sink, context, roles, adaptationOnly};
  return static_cast<Handle>(handlerCount_++);
}

// Keeps the list in handle order, which is the order of registration.
bool Demultiplexer::Insert(Handle* slots, int32_t count, Handle handle) {
  if (handle == 0) return false;
  int32_t used = 0;
  while (used < count && slots[used] != 0) {
    // Looked for before the full test, so attaching again succeeds even on a full list.
    if (slots[used] == handle) return true;
    ++used;
  }
  if (used == count) return false;
  int32_t at = used;
  // Larger handles move up one slot: 4 put into 2, 5, 7 gives 2, 4, 5, 7.
  while (at > 0 && slots[at - 1] > handle) {
    slots[at] = slots[at - 1];
    --at;
  }
  slots[at] = handle;
  return true;
}

uint8_t Demultiplexer::RolesOf(const Handle* slots, int32_t count, bool adaptationOnly) const {
  uint8_t roles = 0;
  // The first 0 ends a list, so lists must stay without gaps.
  for (int32_t k = 0; k < count && slots[k] != 0; ++k) {
    const Handler& handler = handlers_[slots[k]];
    if (handler.adaptationOnly == adaptationOnly) roles |= handler.roles;
  }
  return roles;
}

void Demultiplexer::NoteRoles(uint16_t pid) {
  pidRoles_[pid] = RolesOf(table_[pid].data(), kSinksPerPid, false);
  pidAdaptationRoles_[pid] = RolesOf(table_[pid].data(), kSinksPerPid, true);
}

bool Demultiplexer::Attach(uint16_t pid, Handle handle) {
  // Handle 0 passes this test and is refused by Insert.
  if (handle >= handlerCount_) return false;
  pid &= 0x1FFF;
  if (!Insert(table_[pid].data(), kSinksPerPid, handle)) return false;
  NoteRoles(pid);
  return true;
}

void Demultiplexer::Detach(uint16_t pid, Handle handle) {
  pid &= 0x1FFF;
  std::array<Handle, kSinksPerPid>& slots = table_[pid];
  // Closes the gap and fills the end with zeros, keeping the order of the others.
  int32_t to = 0;
  for (int32_t from = 0; from < kSinksPerPid; ++from) {
    if (slots[from] != handle) slots[to++] = slots[from];
  }
  while (to < kSinksPerPid) slots[to++] = 0;
  NoteRoles(pid);
}

bool Demultiplexer::AttachToEveryPacket(Handle handle) {
  if (handle >= handlerCount_) return false;
  if (!Insert(everyPacket_.data(), kEveryPacketSinks, handle)) return false;
  // One mask covers both kinds of handler here; RunSinks still checks the adaptation field for
  // each.
  everyPacketRoles_ = RolesOf(everyPacket_.data(), kEveryPacketSinks, false) |
                      RolesOf(everyPacket_.data(), kEveryPacketSinks, true);
  return true;
}

void Demultiplexer::DetachFromEveryPacket(Handle handle) {
  int32_t to = 0;
  for (int32_t from = 0; from < kEveryPacketSinks; ++from) {
    if (everyPacket_[from] != handle) everyPacket_[to++] = everyPacket_[from];
  }
  while (to < kEveryPacketSinks) everyPacket_[to++] = 0;
  everyPacketRoles_ = RolesOf(everyPacket_.data(), kEveryPacketSinks, false) |
                      RolesOf(everyPacket_.data(), kEveryPacketSinks, true);
}

void Demultiplexer::OnFramed(void* self, const uint8_t* buffer, int32_t position) {
  auto* demux = static_cast<Demultiplexer*>(self);
  demux->Dispatch(buffer + position, demux->feedRoles_);
}

void Demultiplexer::AdoptFraming(const PacketStructure& structure, const RtpHeaderInfo& reference) {
  framingKnown_ = true;
  structure_ = structure;
  referenceRtpHeader_ = reference;
  framer_.Configure(structure_, referenceRtpHeader_);
}

bool Demultiplexer::FeedDatagram(const uint8_t* data, int32_t length, uint8_t roles) {
  if (detectionFailed_) return false;
  if (data == nullptr || length <= 0) return true;
  if (!framingKnown_) {
    PacketStructure structure{};
    RtpHeaderInfo reference{};
    // Alone a datagram is weak evidence: it must be exactly a header and
    // whole packets, each with its sync byte (random bytes seldom are).
    if (DetectPacketStructure(data, length, structure, reference) &&
        structure.framing == FramingRtp &&
        length - structure.rtpHeaderLength == structure.packetsPerDatagram * kPacketSize) {
      // Bytes held from earlier datagrams are discarded with the detector's state.
      detector_.Reset();
      AdoptFraming(structure, reference);
    }
  }
  if (!framingKnown_ || structure_.framing != FramingRtp) return Feed(data, length, roles);
  bytesFed_ += length;
  feedRoles_ = roles;
  framer_.CutDatagram(data, length, &Demultiplexer::OnFramed, this);
  return true;
}

bool Demultiplexer::Feed(const uint8_t* data, int32_t length, uint8_t roles) {
  if (detectionFailed_) return false;
  if (data == nullptr || length < 0) length = 0;
  bytesFed_ += length;
  feedRoles_ = roles;
  if (!framingKnown_) {
    Detection detection = detector_.Feed(data, length);
    while (detection == Detection::kNotAStream && live_) {
      // Junk so far; the stream may begin in the bytes after it.
      const int32_t taken = detector_.consumed();
      // Clears consumed(), which is why it was read first.
      detector_.Reset();
      data += taken;
      length -= taken;
      // Stops when nothing was taken, which would otherwise repeat on the same bytes.
      if (taken <= 0 || length <= 0) return true;
      detection = detector_.Feed(data, length);
    }
    if (detection == Detection::kNeedMore) return true;
    if (detection == Detection::kNotAStream) {
      detectionFailed_ = true;
      return false;
    }
    AdoptFraming(detector_.structure(), detector_.reference());
    // Held bytes come before the rest of this run, so they are cut first. A run that decided alone
    // left nothing held and consumed() at 0, so it is cut whole below.
    if (detector_.heldLength() > 0) {
      framer_.Cut(detector_.held(), detector_.heldLength(), &Demultiplexer::OnFramed, this);
    }
    data += detector_.consumed();
    length -= detector_.consumed();
  }
  framer_.Cut(data, length, &Demultiplexer::OnFramed, this);
  return true;
}

}  // namespace velmora::ts
