// Packets that change a page beyond its rows (ETSI EN 300 706, 9.4 and
// 12.3): X/26 enhancement triplets placing G0 characters with diacritical
// marks, G2 and G3 characters; X/28/0 Format 1 and X/28/4, M/29/0 and
// M/29/4 designating the character sets.
#ifndef VELMORA_TELETEXT_ENHANCEMENT_H
#define VELMORA_TELETEXT_ENHANCEMENT_H

#include <cstdint>

#include "teletext/character_sets.h"
#include "teletext/teletext_counters.h"
#include "teletext/teletext_page.h"

namespace velmora::teletext {

// The active position of the X/26 triplets of a page in reception (12.3.1).
struct EnhancementState {
  uint8_t row = 0;
  bool ended = false;    // a termination marker was met
  bool started = false;  // an X/26 packet of this transmission was met
};

// The designation codes in triplet 1 (bits 8-14, then bits 15-18 with
// triplet 2 bits 1-3 for the second G0 set) of an X/28 or M/29 packet.
struct Designations {
  int16_t first = -1;
  int16_t second = -1;
  uint8_t designationCode = 0;  // the packet's designation code (0-15)
  bool valid = false;
};

// Reads packet X/26 (data bytes 0-39 after the address) into the page.
// set is the page's character set at the time.
void ApplyEnhancements(const uint8_t* data, TeletextPage& page, EnhancementState& state,
                       const CharacterSet& set, TeletextCounters& counters);

// Reads the designation of packet X/28 or M/29; valid only for
// designation codes 0 and 4 (and for X/28/0, Format 1 pages).
Designations ReadDesignations(const uint8_t* data, TeletextCounters& counters);

}  // namespace velmora::teletext

#endif
