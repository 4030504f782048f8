// The visible text of a teletext page: UTF-16 spans, each with its colours,
// place (row 1-24, column 0-39) and size. Fixed capacity; a page with more
// text is cut and marked truncated.
#ifndef VELMORA_TELETEXT_TELETEXT_TEXT_H
#define VELMORA_TELETEXT_TELETEXT_TEXT_H

#include <cstdint>

namespace velmora::teletext {

// The eight colours of the spacing attributes (EN 300 706, 12.2 Table 26).
enum TeletextColour : uint8_t { kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite };

struct TeletextSpan {
  uint16_t offset;  // first UTF-16 unit in TeletextText::text
  uint16_t length;  // UTF-16 units
  uint8_t row;
  uint8_t column;
  uint8_t foreground;  // TeletextColour
  uint8_t background;
  bool doubleHeight;
};

struct TeletextText {
  static constexpr int kMaxUnits = 1280;
  static constexpr int kMaxSpans = 96;
  uint16_t length = 0;
  uint16_t spanCount = 0;
  bool truncated = false;
  TeletextSpan spans[kMaxSpans];
  char16_t text[kMaxUnits];

  bool Empty() const { return spanCount == 0; }
  void Clear() {
    length = 0;
    spanCount = 0;
    truncated = false;
  }
};

// Same spans with the same text, colours, places and sizes.
bool SameText(const TeletextText& a, const TeletextText& b);

}  // namespace velmora::teletext

#endif
