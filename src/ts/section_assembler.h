// Reassembly of PSI/SI sections (ISO/IEC 13818-1, 2.4.4; ETSI EN 300 468,
// 5.1) from the transport packets of one table kind. The first complete
// reading of a table is final: no CRC_32, version or current_next check.
#ifndef VELMORA_TS_SECTION_ASSEMBLER_H
#define VELMORA_TS_SECTION_ASSEMBLER_H

#include <cstdint>

namespace velmora::ts {

enum class TableKind { kPat, kPmt, kSdt };

// Bytes of a section body (after the kind's header bytes) the buffer holds;
// a longer section is dropped.
inline constexpr int32_t kSectionDataSize = 1027;

// Header bytes before the body: PAT up to last_section_number, PMT up to
// program_info_length, SDT up to the reserved byte after original_network_id.
int32_t SectionHeaderLength(TableKind kind);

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
  // onSection(section, total) for each section it completes (at most two:
  // the tail of one and the start of the next). Reads only inside the packet.
  template <typename OnSection>
  void Feed(const uint8_t* packet, OnSection&& onSection);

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
  // Counts a parsed section; countTowardsComplete applies the
  // last_section_number rule (never for the PMT kind).
  void Finish(bool countTowardsComplete);
  bool TableIdAccepted(uint8_t tableId) const;

  TableKind kind_;
  int32_t headerLength_;
  SectionBuffer buffer_{};
};

template <typename OnSection>
void SectionAssembler::Feed(const uint8_t* packet, OnSection&& onSection) {
  const Progress progress = Continue(packet);
  if (progress.whole) {
    onSection(static_cast<const uint8_t*>(buffer_.section), buffer_.total);
    Finish(progress.countTowardsComplete);
  }
  if (progress.startAt >= 0 && StartAt(packet, progress.startAt)) {
    onSection(static_cast<const uint8_t*>(buffer_.section), buffer_.total);
    Finish(true);
  }
}

}  // namespace velmora::ts

#endif
