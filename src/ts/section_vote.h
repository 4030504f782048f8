// Decides which whole PSI/SI sections of one table kind are taken, by their
// CRC_32 (ISO/IEC 13818-1, 2.4.4.11 and annex A).
//
// A section that passes is taken. One that fails is refused and kept: when
// three or more failing copies of the same section (table_id,
// table_id_extension, section_number and length alike) have been seen and
// none of that section has passed, a byte-wise majority vote over the kept
// copies is taken if it passes. When nothing passed by the end of the probe,
// the first failing copy of each such section is offered as it is.
//
// Copies are kept in fixed storage, allocated at the first failure; sections
// beyond its capacity are refused and counted, but not kept.
#ifndef VELMORA_TS_SECTION_VOTE_H
#define VELMORA_TS_SECTION_VOTE_H

#include <cstdint>
#include <memory>

namespace velmora::ts {

// The longest section of the kinds assembled: 1021 + 3 bytes of header, and a
// margin for the kind's body buffer.
inline constexpr int32_t kMaxSectionLength = 1039;

class SectionVote {
 public:
  enum class Verdict {
    kPassed,    // take the section as given
    kRepaired,  // take repaired(): the majority of the failing copies
    kRefused,   // do not take it
  };

  SectionVote();
  ~SectionVote();
  SectionVote(const SectionVote&) = delete;
  SectionVote& operator=(const SectionVote&) = delete;

  // section: the whole section, CRC_32 included.
  Verdict Judge(const uint8_t* section, int32_t total);
  // Valid after kRepaired until the next call.
  const uint8_t* repaired() const { return repaired_; }

  // Calls take(section, total) for the first failing copy of every section
  // that has neither passed nor been repaired, in the order they were first
  // seen; each is offered once. Answers how many were offered.
  template <typename Take>
  int32_t OfferUnchecked(Take&& take);

  int32_t failures() const { return failures_; }

 private:
  static constexpr int32_t kSlots = 16;
  static constexpr int32_t kCopies = 5;

  struct Slot {
    uint8_t tableId;
    uint16_t extension;
    uint8_t sectionNumber;
    int32_t total;
    int32_t count;     // copies held
    int32_t nextCopy;  // copy replaced next once full (never the first)
    bool offered;
    uint8_t copies[kCopies][kMaxSectionLength];
  };
  struct SectionId {
    uint8_t tableId;
    uint16_t extension;
    uint8_t sectionNumber;
    bool operator==(const SectionId&) const = default;
  };

  static SectionId IdOf(const uint8_t* section, int32_t total);
  bool Settled(const SectionId& id) const;
  void Settle(const SectionId& id);
  Slot* SlotFor(const SectionId& id, int32_t total);
  // Writes the byte-wise majority of the slot's copies into repaired_.
  void Vote(const Slot& slot);

  int32_t failures_ = 0;
  // Sections that passed or were repaired: later failing copies are refused
  // without being kept.
  SectionId settled_[kSlots]{};
  int32_t settledCount_ = 0;
  std::unique_ptr<Slot[]> slots_;
  int32_t slotCount_ = 0;
  uint8_t repaired_[kMaxSectionLength]{};
};

template <typename Take>
int32_t SectionVote::OfferUnchecked(Take&& take) {
  int32_t offered = 0;
  for (int32_t k = 0; k < slotCount_; ++k) {
    Slot& slot = slots_[k];
    const SectionId id{slot.tableId, slot.extension, slot.sectionNumber};
    if (slot.offered || Settled(id)) continue;
    slot.offered = true;
    Settle(id);
    take(static_cast<const uint8_t*>(slot.copies[0]), slot.total);
    ++offered;
  }
  return offered;
}

}  // namespace velmora::ts

#endif
