/*
 * Gathers the sections of one table kind from 188-byte packets into a single buffer, then counts
 * the ones taken. For each packet, Feed first calls Continue, which finishes the section under way
 * and reports where a new one begins, then StartAt for that new one. Each section that becomes
 * whole goes through Checked, the caller's callback and Count before the next begins, because
 * StartAt reuses the same buffer.
 */
#include "ts/section_assembler.h"

#include <algorithm>
#include <cstring>

#include "ts/ts_packet.h"

namespace velmora::ts {

int32_t SectionHeaderLength(TableKind kind) {
  switch (kind) {
    case TableKind::kPat:
      return 8;
    case TableKind::kPmt:
      return 12;
    case TableKind::kSdt:
      return 11;
  }
  return 8;
}

SectionAssembler::SectionAssembler(TableKind kind)
    : kind_(kind), headerLength_(SectionHeaderLength(kind)) {}

bool SectionAssembler::TableIdAccepted(uint8_t tableId) const {
  switch (kind_) {
    case TableKind::kPat:
      return tableId == 0x00;
    case TableKind::kSdt:
      return tableId == 0x42;  // service_description_section, actual TS
    case TableKind::kPmt:
      return true;
  }
  return true;
}

// A total of 0 means the length is still unknown; without that test a section just begun would
// pass as whole.
bool SectionAssembler::Whole() const {
  return buffer_.collecting && buffer_.total > 0 && buffer_.collected >= buffer_.total;
}

void SectionAssembler::Append(const uint8_t* bytes, int32_t count) {
  SectionBuffer& b = buffer_;
  if (!b.collecting || count <= 0) return;
  if (b.total == 0) {
    // table_id(8) section_syntax_indicator(1) '0'(1) reserved(2) section_length(12)
    const int32_t taken = std::min(count, 3 - b.collected);
    std::memcpy(b.section + b.collected, bytes, static_cast<size_t>(taken));
    b.collected += taken;
    bytes += taken;
    count -= taken;
    if (b.collected < 3) return;
    // Bytes 0xB0 0x0D give a section_length of 13, so total is 16, the 3 bytes just read included.
    b.total = (((b.section[1] & 0x0F) << 8) | b.section[2]) + 3;
    // The 12-bit length can reach 4095, so this limit keeps the copies below inside section: 1035
    // bytes for the PAT, 1039 for the PMT, 1038 for the SDT.
    if (b.total - headerLength_ > kSectionDataSize) {
      Drop();  // longer than any PSI section may be
      return;
    }
  }
  const int32_t taken = std::min(count, b.total - b.collected);
  if (taken <= 0) return;
  std::memcpy(b.section + b.collected, bytes, static_cast<size_t>(taken));
  b.collected += taken;
}

// The result points into the buffer or into the vote's repaired copy, so it must be used before
// another section is collected or judged.
const uint8_t* SectionAssembler::Checked() {
  switch (vote_.Judge(buffer_.section, buffer_.total)) {
    case SectionVote::Verdict::kPassed:
      return buffer_.section;
    case SectionVote::Verdict::kRepaired:
      repaired_ = true;
      return vote_.repaired();
    case SectionVote::Verdict::kRefused:
      break;
  }
  return nullptr;
}

void SectionAssembler::Count(const uint8_t* section, int32_t total, bool countTowardsComplete) {
  SectionBuffer& b = buffer_;
  ++b.sectionsDone;
  b.lastSectionNumber = total > 7 ? section[7] : 0;
  // A last_section_number of 1 means sections 0 and 1, so the second one taken completes the kind
  // (2 > 1).
  if (countTowardsComplete && kind_ != TableKind::kPmt && b.sectionsDone > b.lastSectionNumber) {
    b.complete = true;
  }
}

SectionAssembler::Progress SectionAssembler::Continue(const uint8_t* packet) {
  Progress progress{false, true, -1};
  if (!HasPayload(packet)) return progress;
  const int32_t payload = PayloadOffset(packet);
  if (payload >= kPacketSize) return progress;

  if (!PayloadUnitStart(packet)) {
    Append(packet + payload, kPacketSize - payload);
    progress.whole = Whole();
    return progress;
  }

  // pointer_field(8), then the tail of the previous section, then the new one.
  const int32_t pointer = packet[payload];
  const int32_t tailStart = payload + 1;
  // With payload at 4 and a pointer of 10, the tail is bytes 5 to 14 and the new section starts at
  // 15. A target of 188 or more starts none.
  const int32_t target = tailStart + pointer;
  if (buffer_.collecting && pointer == 0) Drop();
  if (buffer_.complete) return progress;
  if (target < kPacketSize && !TableIdAccepted(packet[target])) return progress;
  if (buffer_.collecting) {
    Append(packet + tailStart, std::min(target, kPacketSize) - tailStart);
    if (Whole()) {
      progress.whole = true;
      progress.countTowardsComplete = false;
    } else {
      Drop();  // the tail left the section short
    }
  }
  if (target < kPacketSize) progress.startAt = target;
  return progress;
}

bool SectionAssembler::StartAt(const uint8_t* packet, int32_t at) {
  SectionBuffer& b = buffer_;
  b.collecting = true;
  b.collected = 0;
  b.total = 0;
  Append(packet + at, kPacketSize - at);
  return Whole();
}

}  // namespace velmora::ts
