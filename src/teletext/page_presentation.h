// What a page shows (ETSI EN 300 706, 12.2): the spacing attributes of
// each row (colours, new and black background, double height, start and
// end box, conceal, mosaics, ESC to the second G0 set) applied to its
// characters. Subtitle and newsflash pages show only what lies inside
// boxes; a row below a double-height row is not shown.
#ifndef VELMORA_TELETEXT_PAGE_PRESENTATION_H
#define VELMORA_TELETEXT_PAGE_PRESENTATION_H

#include "teletext/character_sets.h"
#include "teletext/teletext_page.h"
#include "teletext/teletext_text.h"

namespace velmora::teletext {

struct PresentationSets {
  CharacterSet first;
  CharacterSet second;  // after ESC; the first set when none is designated
};

// Rows 1-24 of page into out (cleared first). boxedOnly keeps what lies
// inside boxes. Answers false when the text did not fit (out is then
// marked truncated and holds what fitted).
bool PresentPage(const TeletextPage& page, const PresentationSets& sets, bool boxedOnly,
                 TeletextText& out);

}  // namespace velmora::teletext

#endif
