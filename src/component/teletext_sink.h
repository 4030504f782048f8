// TeletextSink: one teletext PID on a session's retrieval path, its PES
// assembly, its decoder, the pages the host selected and the time line its
// PES are placed on.
#ifndef VELMORA_COMPONENT_TELETEXT_SINK_H
#define VELMORA_COMPONENT_TELETEXT_SINK_H

#include <bitset>
#include <cstdint>
#include <limits>

#include "teletext/teletext_decoder.h"
#include "ts/pes_assembly.h"
#include "ts/program_time_line.h"

namespace velmora::component {

// Units and tens 0-9: a page a viewer can key in.
inline bool DecimalPage(uint8_t page) { return (page & 0x0F) <= 9 && (page >> 4) <= 9; }

inline constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

struct TeletextSink {
  uint32_t pid = 0;
  int32_t programIndex = 0;
  ts::PesAssembly assembly;
  teletext::CTeletextDecoder decoder;
  // Selected pages, by magazine * 256 + page; or every subtitle page.
  bool allPages = false;
  std::bitset<0x900> pages;
  // A program that sends no clock: its PES are placed on a time line of
  // their own PTS, the first one met its origin.
  bool clockless = false;
  int64_t firstPts = -1;
  ts::ProgramTimeLine ownLine;
  int64_t firstMs = kNoTime;  // the earliest and latest times fed
  int64_t lastMs = kNoTime;
  // The oldest ended cue of a selected page, taken from the decoder.
  bool hasHeld = false;
  teletext::TeletextCue held;

  bool Selected(uint8_t magazine, uint8_t page) const {
    return (allPages && DecimalPage(page)) ||
           pages.test((static_cast<size_t>(magazine) << 8) | page);
  }
  bool AnySelected() const { return allPages || pages.any(); }
  // The same source again from its start: pages and selection stay.
  void Restart() {
    assembly.started = false;
    assembly.length = 0;
    assembly.heldLength = 0;
    decoder.Restart();
    ownLine.Restart();
    firstMs = kNoTime;
    lastMs = kNoTime;
    hasHeld = false;
  }
};

}  // namespace velmora::component

#endif
