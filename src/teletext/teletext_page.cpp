/*
 * Sets a page's rows, placements and designation codes back to blank, leaving its address and
 * control bits as they are.
 */
#include "teletext/teletext_page.h"

#include <cstring>

namespace velmora::teletext {

void ErasePage(TeletextPage& page) {
  std::memset(page.cells, 0x20, sizeof(page.cells));
  std::memset(page.placed, 0, sizeof(page.placed));
  std::memset(page.placedMark, 0, sizeof(page.placedMark));
  page.rowsReceived = 0;
  page.designation = -1;
  page.secondDesignation = -1;
  page.designationFromX28Zero = false;
}

}  // namespace velmora::teletext
