// Reassembly of PSI/SI sections (ISO/IEC 13818-1, 2.4.4; ETSI EN 300 468,
// 5.1) from the transport packets of one table kind. A whole section is
// handed on only when its CRC_32 passes or a majority of damaged copies
// repairs it (SectionVote); the first reading taken is final, with no
// version or current_next check.
#ifndef VELMORA_TS_SECTION_ASSEMBLER_H
#define VELMORA_TS_SECTION_ASSEMBLER_H

#include <cstdint>

#include "ts/section_vote.h"

namespace velmora::ts {

enum class TableKind { kPat, kPmt, kSdt };

// Bytes of a section body (after the kind's header bytes) the buffer holds;
// a longer section is dropped.
inline constexpr int32_t kSectionDataSize = 1027;

// Header bytes before the body: PAT up to last_section_number, PMT up to
// program_info_length, SDT up to the reserved byte after original_network_id.
int32_t SectionHeaderLength(TableKind kind);

static_assert(12 + kSectionDataSize <= kMaxSectionLength, "a whole section fits the vote");

struct SectionBuffer {
  bool complete;                           // the table kind is finished
  bool collecting;                         // a section has started and is not yet whole
  uint8_t section[12 + kSectionDataSize];  // the whole section, header included
  int32_t collected;                       // bytes of section filled
  int32_t total;  // section_length + 3; 0 while its first 3 bytes are missing
  uint8_t lastSectionNumber;
  int32_t sectionsDone;
};

class SectionAssembler {
 public:
  explicit SectionAssembler(TableKind kind);

  // Takes one 188-byte packet of the table's PID and calls
  // onSection(section, total) for each section it completes and takes (at
  // most two: the tail of one and the start of the next). Reads only inside
  // the packet.
  template <typename OnSection>
  void Feed(const uint8_t* packet, OnSection&& onSection);

  // At the end of the probe, for a kind not complete: hands the first
  // reading of every section that never passed its CRC_32 to onSection, as
  // it is, and counts it like a taken section.
  template <typename OnSection>
  void TakeUnchecked(OnSection&& onSection);

  // Sections refused because their CRC_32 failed.
  int32_t crcFailures() const { return vote_.failures(); }
  // A section was taken without passing its CRC_32 (TakeUnchecked).
  bool unchecked() const { return unchecked_; }
  // A section was rebuilt from damaged copies and then passed.
  bool repaired() const { return repaired_; }

  bool complete() const { return buffer_.complete; }
  // The PMT kind is completed by its table parser, not by section counting.
  void MarkComplete() { buffer_.complete = true; }
  const SectionBuffer& buffer() const { return buffer_; }

 private:
  // What the first half of Feed found.
  struct Progress {
    bool whole;                 // the section being collected is now whole
    bool countTowardsComplete;  // false for a section completed by a tail
    int32_t startAt;            // index of a new section's first byte, or -1
  };
  Progress Continue(const uint8_t* packet);
  // Starts a section at packet[at]; true when it is whole at once.
  bool StartAt(const uint8_t* packet, int32_t at);
  // Appends at most the bytes still missing; learns total from the first 3.
  void Append(const uint8_t* bytes, int32_t count);
  bool Whole() const;
  void Drop() { buffer_.collecting = false; }
  // The section to take from the whole one in the buffer, or nullptr.
  const uint8_t* Checked();
  // Counts a taken section; countTowardsComplete applies the
  // last_section_number rule (never for the PMT kind).
  void Count(const uint8_t* section, int32_t total, bool countTowardsComplete);
  bool TableIdAccepted(uint8_t tableId) const;

  TableKind kind_;
  int32_t headerLength_;
  SectionBuffer buffer_{};
  SectionVote vote_;
  bool unchecked_ = false;
  bool repaired_ = false;
};

template <typename OnSection>
void SectionAssembler::Feed(const uint8_t* packet, OnSection&& onSection) {
  const Progress progress = Continue(packet);
  if (progress.whole) {
    if (const uint8_t* section = Checked()) {
      onSection(section, buffer_.total);
      Count(section, buffer_.total, progress.countTowardsComplete);
    }
    Drop();
  }
  if (progress.startAt >= 0 && StartAt(packet, progress.startAt)) {
    if (const uint8_t* section = Checked()) {
      onSection(section, buffer_.total);
      Count(section, buffer_.total, true);
    }
    Drop();
  }
}

template <typename OnSection>
void SectionAssembler::TakeUnchecked(OnSection&& onSection) {
  if (buffer_.complete) return;
  vote_.OfferUnchecked([&](const uint8_t* section, int32_t total) {
    if (buffer_.complete) return;
    unchecked_ = true;
    onSection(section, total);
    Count(section, total, true);
  });
}

}  // namespace velmora::ts

#endif
