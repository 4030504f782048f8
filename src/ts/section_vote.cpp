/*
 * Judges whole sections by their CRC_32 and tries to rebuild those that fail. Judge files each
 * failing copy in the slot of its identity and length, and from the third copy on lets Vote build
 * a majority that must pass the same check. Identities that passed or were repaired are settled,
 * which stops Judge from collecting further failing copies of them. The slots and the list of
 * settled identities last from call to call, while repaired_ is overwritten by each vote, even one
 * that fails.
 */
#include "ts/section_vote.h"

#include <cstring>
#include <new>

#include "ts/crc32.h"

namespace velmora::ts {

SectionVote::SectionVote() = default;
SectionVote::~SectionVote() = default;

// The identity comes from bytes that may themselves be damaged, so a copy hit there is filed as a
// different section.
SectionVote::SectionId SectionVote::IdOf(const uint8_t* section, int32_t total) {
  // table_id(8) .. section_length(12) table_id_extension(16) reserved(2)
  // version_number(5) current_next_indicator(1) section_number(8)
  if (total < 7) return SectionId{total > 0 ? section[0] : uint8_t{0}, 0, 0};
  return SectionId{section[0], static_cast<uint16_t>((section[3] << 8) | section[4]), section[6]};
}

bool SectionVote::Settled(const SectionId& id) const {
  for (int32_t k = 0; k < settledCount_; ++k) {
    if (settled_[k] == id) return true;
  }
  return false;
}

void SectionVote::Settle(const SectionId& id) {
  if (settledCount_ < kSlots && !Settled(id)) settled_[settledCount_++] = id;
}

SectionVote::Slot* SectionVote::SlotFor(const SectionId& id, int32_t total) {
  for (int32_t k = 0; k < slotCount_; ++k) {
    Slot& slot = slots_[k];
    if (slot.tableId == id.tableId && slot.extension == id.extension &&
        slot.sectionNumber == id.sectionNumber && slot.total == total) {
      return &slot;
    }
  }
  // Tested before the allocation, which happens once; if that fails, slotCount_ stays 0 and the
  // next failing section tries again.
  if (slotCount_ == kSlots) return nullptr;
  if (!slots_) {
    slots_.reset(new (std::nothrow) Slot[kSlots]);
    if (!slots_) return nullptr;
  }
  Slot& slot = slots_[slotCount_++];
  slot.tableId = id.tableId;
  slot.extension = id.extension;
  slot.sectionNumber = id.sectionNumber;
  slot.total = total;
  slot.count = 0;
  slot.nextCopy = 1;
  slot.offered = false;
  return &slot;
}

void SectionVote::Vote(const Slot& slot) {
  for (int32_t i = 0; i < slot.total; ++i) {
    // The value most copies hold; on a tie the earliest copy's.
    uint8_t best = slot.copies[0][i];
    int32_t bestVotes = 0;
    for (int32_t c = 0; c < slot.count; ++c) {
      const uint8_t value = slot.copies[c][i];
      int32_t votes = 0;
      // Copies holding 0x47, 0x45 and 0x47 give 0x47 two votes and 0x45 one, so 0x47 is written.
      for (int32_t d = 0; d < slot.count; ++d) votes += slot.copies[d][i] == value ? 1 : 0;
      if (votes > bestVotes) {
        best = value;
        bestVotes = votes;
      }
    }
    repaired_[i] = best;
  }
}

SectionVote::Verdict SectionVote::Judge(const uint8_t* section, int32_t total) {
  if (section == nullptr || total <= 0 || total > kMaxSectionLength) return Verdict::kRefused;
  const SectionId id = IdOf(section, total);
  if (SectionCrcPasses(section, total)) {
    Settle(id);
    return Verdict::kPassed;
  }
  ++failures_;
  if (Settled(id)) return Verdict::kRefused;
  Slot* slot = SlotFor(id, total);
  if (slot == nullptr) return Verdict::kRefused;
  if (slot->count < kCopies) {
    std::memcpy(slot->copies[slot->count++], section, static_cast<size_t>(total));
  } else {
    // Full: newer copies replace older ones in turn; the first reading stays.
    std::memcpy(slot->copies[slot->nextCopy], section, static_cast<size_t>(total));
    // Replacement runs through copies 1, 2, 3, 4 and back to 1, so copy 0 remains for
    // OfferUnchecked.
    slot->nextCopy = slot->nextCopy + 1 < kCopies ? slot->nextCopy + 1 : 1;
  }
  // With two copies each difference is a tie that goes to the first, so the vote would only return
  // a copy that has already failed.
  if (slot->count < 3) return Verdict::kRefused;
  Vote(*slot);
  if (!SectionCrcPasses(repaired_, total)) return Verdict::kRefused;
  Settle(id);
  return Verdict::kRepaired;
}

}  // namespace velmora::ts
