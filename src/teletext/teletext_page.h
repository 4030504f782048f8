// One teletext page as received (ETSI EN 300 706, 9.3): the header's
// address and control bits, rows 0-25 of 7-bit characters, the characters
// that X/26 enhancement triplets place over them, and the designation codes
// of X/28. Plain arrays of fixed size, copied whole.
#ifndef VELMORA_TELETEXT_TELETEXT_PAGE_H
#define VELMORA_TELETEXT_TELETEXT_PAGE_H

#include <cstdint>

namespace velmora::teletext {

inline constexpr int kPageRows = 26;  // 0 the header, 1-23 the page, 24 and 25
inline constexpr int kPageColumns = 40;
// A cell whose character failed its parity check (shown as U+FFFD).
inline constexpr uint8_t kParityFailed = 0x80;
inline constexpr uint8_t kNoPage = 0xFF;  // page number of a time-filling header

// Control bits of the page header (EN 300 706, 9.3.1.3).
struct PageControl {
  bool erase = false;           // C4
  bool newsflash = false;       // C5
  bool subtitle = false;        // C6
  bool suppressHeader = false;  // C7
  bool update = false;          // C8
  bool interrupted = false;     // C9
  bool inhibitDisplay = false;  // C10
  bool serial = false;          // C11: magazine serial mode
  uint8_t option = 0;           // C12-C14 as 4*C12 + 2*C13 + C14
};

struct TeletextPage {
  uint8_t magazine = 0;  // 1-8
  uint8_t number = kNoPage;
  uint16_t subcode = 0;  // S1-S4, 13 bits
  PageControl control;
  uint32_t rowsReceived = 0;  // bit n: row n has been received
  uint8_t cells[kPageRows][kPageColumns] = {};
  // X/26 placements: 0 where none; a second unit holds a combining mark.
  char16_t placed[kPageRows][kPageColumns] = {};
  char16_t placedMark[kPageRows][kPageColumns] = {};
  int16_t designation = -1;        // X/28/0 or X/28/4 code, -1 = none
  int16_t secondDesignation = -1;  // the second G0 set (after ESC)
  bool designationFromX28Zero = false;
};

// Clears the rows and the placements, keeping nothing of an earlier page.
void ErasePage(TeletextPage& page);

}  // namespace velmora::teletext

#endif
