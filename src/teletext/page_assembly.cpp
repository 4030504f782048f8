#include "teletext/page_assembly.h"

#include <cstring>

#include "teletext/hamming.h"

namespace velmora::teletext {
namespace {

int ReadNibble(uint8_t byte, TeletextCounters& counters) {
  Check check = Check::kClean;
  const int value = Hamming84(byte, &check);
  if (check == Check::kCorrected) ++counters.hammingCorrected;
  if (check == Check::kFailed) ++counters.hammingFailed;
  return value;
}

}  // namespace

bool ReadPageHeader(const uint8_t* data, uint8_t& number, uint16_t& subcode, PageControl& control,
                    TeletextCounters& counters) {
  // page units 4, page tens 4, S1 4, S2 3 + C4, S3 4, S4 2 + C5 C6,
  // C7 C8 C9 C10, C11 C12 C13 C14 (each nibble Hamming 8/4)
  int nibbles[8];
  for (int i = 0; i < 8; ++i) {
    nibbles[i] = ReadNibble(data[i], counters);
    if (nibbles[i] < 0) return false;
  }
  number = static_cast<uint8_t>(nibbles[1] << 4 | nibbles[0]);
  subcode = static_cast<uint16_t>(nibbles[2] | (nibbles[3] & 0x7) << 4 | nibbles[4] << 7 |
                                  (nibbles[5] & 0x3) << 11);
  control.erase = (nibbles[3] & 0x8) != 0;
  control.newsflash = (nibbles[5] & 0x4) != 0;
  control.subtitle = (nibbles[5] & 0x8) != 0;
  control.suppressHeader = (nibbles[6] & 0x1) != 0;
  control.update = (nibbles[6] & 0x2) != 0;
  control.interrupted = (nibbles[6] & 0x4) != 0;
  control.inhibitDisplay = (nibbles[6] & 0x8) != 0;
  control.serial = (nibbles[7] & 0x1) != 0;
  // C12 is D2, C14 is D4 (Table 32 reads them C12 most significant).
  control.option = static_cast<uint8_t>(((nibbles[7] >> 1) & 1) << 2 |
                                        ((nibbles[7] >> 2) & 1) << 1 | ((nibbles[7] >> 3) & 1));
  return true;
}

void CPageAssembly::Take(const TeletextPacket& packet, int64_t timeMs, IPageSink& sink) {
  ++counters_.packets;
  // magazine 3 + packet number 5, over two Hamming 8/4 bytes
  const int low = ReadNibble(packet.bytes[0], counters_);
  const int high = ReadNibble(packet.bytes[1], counters_);
  if (low < 0 || high < 0) return;
  const uint8_t magazine = (low & 0x7) == 0 ? 8 : static_cast<uint8_t>(low & 0x7);
  const int number = (low >> 3) | (high << 1);
  const uint8_t* data = packet.bytes + 2;
  Reception& reception = magazines_[magazine - 1];
  if (number == 0) {
    TakeHeader(magazine, data, timeMs, sink);
  } else if (number <= 25) {
    if (reception.active) {
      TakeRow(reception, number, data);
    } else {
      ++counters_.packetsPassedOver;
    }
  } else if (number == 26) {
    if (!reception.active) {
      ++counters_.packetsPassedOver;
      return;
    }
    const CharacterSet set =
        PageCharacterSet(reception.page.designation >= 0 ? reception.page.designation
                                                         : MagazineDesignation(magazine),
                         reception.page.control.option, defaultGroup_);
    if (!reception.enhancement.started) {
      // A transmission's enhancements replace those of the one before.
      std::memset(reception.page.placed, 0, sizeof(reception.page.placed));
      std::memset(reception.page.placedMark, 0, sizeof(reception.page.placedMark));
      reception.enhancement.started = true;
    }
    ApplyEnhancements(data, reception.page, reception.enhancement, set, counters_);
  } else if (number == 28) {
    if (!reception.active) {
      ++counters_.packetsPassedOver;
      return;
    }
    const Designations found = ReadDesignations(data, counters_);
    if (!found.valid) return;
    TeletextPage& page = reception.page;
    // X/28/0 takes precedence over X/28/4 (9.4.7).
    if (found.designationCode == 0 || !page.designationFromX28Zero) {
      page.designation = found.first;
      page.secondDesignation = found.second;
      page.designationFromX28Zero = found.designationCode == 0;
    }
  } else if (number == 29) {
    const Designations found = ReadDesignations(data, counters_);
    if (!found.valid) return;
    MagazineDesignations& designations = designations_[magazine - 1];
    (found.designationCode == 0 ? designations.zero : designations.four) = found;
  } else {
    ++counters_.packetsPassedOver;  // 27 links, 30 and 31 independent data
  }
}

void CPageAssembly::TakeHeader(uint8_t magazine, const uint8_t* data, int64_t timeMs,
                               IPageSink& sink) {
  uint8_t number = 0;
  uint16_t subcode = 0;
  PageControl control;
  Reception& reception = magazines_[magazine - 1];
  if (!ReadPageHeader(data, number, subcode, control, counters_)) {
    // Still a header of this magazine: it ends the page in reception, so
    // that the rows of a page nobody can name do not land on it.
    if (reception.active) Complete(reception, sink);
    return;
  }
  // The header of the page in reception sent again restarts that page: the
  // transmission it interrupts is not shown (encoders send a subtitle's
  // header twice and its rows after the second; libzvbi reads it so too).
  // Sent a third time, it ends the page as any header of its magazine does
  // (EN 300 706, 7.2.1): a page alone in its magazine ends no other way.
  const bool repeated = reception.active && !control.erase && reception.page.number == number &&
                        reception.page.subcode == subcode && reception.restarts < 1;
  // An erase of the interrupted transmission still holds for the restart.
  const bool carriedErase = repeated && reception.erased;
  const int64_t carriedMs = reception.headerMs;
  if (repeated) {
    reception.active = false;
    ++counters_.pagesRestarted;
  }
  for (int m = 0; m < kMagazines; ++m) {
    Reception& other = magazines_[m];
    if (!other.active) continue;
    if (m == magazine - 1 || control.serial || other.page.control.serial) Complete(other, sink);
  }
  if (number == kNoPage) return;  // time filling: ends a page, starts none
  const bool erase = control.erase || carriedErase;
  const TeletextPage* kept = erase ? nullptr : FindKept(magazine, number, subcode);
  if (kept) {
    reception.page = *kept;
  } else {
    ErasePage(reception.page);
  }
  reception.page.magazine = magazine;
  reception.page.number = number;
  reception.page.subcode = subcode;
  reception.page.control = control;
  reception.enhancement = EnhancementState{};
  reception.active = true;
  reception.erased = erase;
  reception.headerMs = carriedErase ? carriedMs : timeMs;
  reception.restarts = repeated ? static_cast<uint8_t>(reception.restarts + 1) : uint8_t{0};
  // The header row: 8 control bytes, then 32 characters in columns 8-39.
  TakeRow(reception, 0, data);
}

void CPageAssembly::TakeRow(Reception& reception, int row, const uint8_t* data) {
  TeletextPage& page = reception.page;
  const int first = row == 0 ? 8 : 0;
  for (int column = first; column < kPageColumns; ++column) {
    const uint8_t byte = data[column];
    if (OddParity(byte)) {
      page.cells[row][column] = static_cast<uint8_t>(byte & 0x7F);
    } else {
      page.cells[row][column] = kParityFailed;
      ++counters_.parityFailed;
    }
  }
  page.rowsReceived |= 1u << row;
}

void CPageAssembly::Complete(Reception& reception, IPageSink& sink) {
  reception.active = false;
  ++counters_.pagesCompleted;
  if (sink.OnPageComplete(reception.page, reception.erased, reception.headerMs))
    Keep(reception.page);
}

void CPageAssembly::CompleteAll(IPageSink& sink) {
  for (Reception& reception : magazines_) {
    if (reception.active) Complete(reception, sink);
  }
}

const TeletextPage* CPageAssembly::FindKept(uint8_t magazine, uint8_t number,
                                            uint16_t subcode) const {
  for (const Kept& kept : kept_) {
    if (kept.used && kept.page.magazine == magazine && kept.page.number == number &&
        kept.page.subcode == subcode) {
      return &kept.page;
    }
  }
  return nullptr;
}

void CPageAssembly::Keep(const TeletextPage& page) {
  Kept* slot = nullptr;
  for (Kept& kept : kept_) {
    if (kept.used && kept.page.magazine == page.magazine && kept.page.number == page.number &&
        kept.page.subcode == page.subcode) {
      slot = &kept;
      break;
    }
  }
  if (!slot) {
    for (Kept& kept : kept_) {
      if (!kept.used) {
        slot = &kept;
        break;
      }
      if (!slot || kept.lastUse < slot->lastUse) slot = &kept;
    }
    if (slot->used) ++counters_.storeReplaced;
  }
  slot->page = page;
  slot->used = true;
  slot->lastUse = ++useClock_;
}

int16_t CPageAssembly::MagazineDesignation(uint8_t magazine) const {
  if (magazine < 1 || magazine > kMagazines) return -1;
  const MagazineDesignations& designations = designations_[magazine - 1];
  if (designations.zero.valid) return designations.zero.first;
  if (designations.four.valid) return designations.four.first;
  return -1;
}

void CPageAssembly::Reset() {
  for (Reception& reception : magazines_) reception.active = false;
  for (MagazineDesignations& designations : designations_) designations = MagazineDesignations{};
  for (Kept& kept : kept_) kept.used = false;
  useClock_ = 0;
}

}  // namespace velmora::teletext
