/*
 * Turns the cells received for a page into runs of text that share colours and height. PresentPage
 * picks the rows, PresentRow tracks the spacing attributes from left to right, and CSpanBuilder
 * appends the visible cells to the one TeletextText that the rows share. Attributes start afresh
 * in each row, while text length and span count run on through the page. SameText tells whether
 * two results would look alike.
 */
#include "teletext/page_presentation.h"

namespace velmora::teletext {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct CellStyle {
  uint8_t foreground;
  uint8_t background;
  bool doubleHeight;
  bool operator==(const CellStyle&) const = default;
};

// Collects the visible cells of one row into spans.
class CSpanBuilder {
 public:
  CSpanBuilder(TeletextText& out, uint8_t row) : out_(out), row_(row) {}

  // A space joins the open span whatever its style and never opens one, so leading spaces are left
  // out and a change of style takes effect at the next character that is not a space.
  void Add(uint8_t column, const CellStyle& style, char16_t unit, char16_t mark) {
    const bool space = unit == u' ' && mark == 0;
    if (open_ && !space && !(style == style_)) Close();
    if (!open_) {
      if (space) return;
      // Checked before any text is put, so text never lands in the buffer without a span to own
      // it.
      if (out_.spanCount >= TeletextText::kMaxSpans) {
        out_.truncated = true;
        return;
      }
      open_ = true;
      style_ = style;
      column_ = column;
      start_ = out_.length;
      trimmed_ = out_.length;
    }
    Put(unit);
    if (mark != 0) Put(mark);
    // Marks the end of the last character that is not a space. For "A" and two spaces from offset
    // 0, length reaches 3 but trimmed_ stays 1, and Close cuts the text back to 1.
    if (!space) trimmed_ = out_.length;
  }

  void Close() {
    if (!open_) return;
    open_ = false;
    out_.length = trimmed_;
    // Nothing was stored because the text was already full when the span opened, so no empty span
    // is counted.
    if (trimmed_ == start_) return;
    TeletextSpan& span = out_.spans[out_.spanCount++];
    span.offset = start_;
    span.length = static_cast<uint16_t>(trimmed_ - start_);
    span.row = row_;
    span.column = column_;
    span.foreground = style_.foreground;
    span.background = style_.background;
    span.doubleHeight = style_.doubleHeight;
  }

 private:
  // A mark takes a unit of its own after its character, so span lengths count units and not
  // columns. With one unit left, the character is stored and its mark is lost.
  void Put(char16_t unit) {
    if (out_.length >= TeletextText::kMaxUnits) {
      out_.truncated = true;
      return;
    }
    out_.text[out_.length++] = unit;
  }

  TeletextText& out_;
  uint8_t row_;
  bool open_ = false;
  CellStyle style_{};
  uint8_t column_ = 0;
  uint16_t start_ = 0;
  uint16_t trimmed_ = 0;
};

// Presents one row; answers whether it holds double-height characters.
bool PresentRow(const TeletextPage& page, int row, const PresentationSets& sets, bool boxedOnly,
                TeletextText& out) {
  CellStyle style{kWhite, kBlack, false};
  bool mosaic = false, conceal = false, boxed = false, second = false, anyDouble = false;
  CSpanBuilder spans(out, static_cast<uint8_t>(row));
  for (int column = 0; column < kPageColumns; ++column) {
    const uint8_t code = page.cells[row][column];
    // Set-At attributes act on their own cell.
    switch (code) {
      case 0x0C:
        style.doubleHeight = false;
        break;  // normal size
      case 0x18:
        conceal = true;
        break;  // conceal
      case 0x1C:
        style.background = kBlack;
        break;  // black background
      case 0x1D:
        style.background = style.foreground;
        break;  // new background
      default:
        break;
    }
    char16_t unit = u' ', mark = 0;
    // A placed character replaces only what the cell shows. The code beneath still acts as an
    // attribute, since both attribute steps read code.
    if (page.placed[row][column] != 0) {
      unit = page.placed[row][column];
      mark = page.placedMark[row][column];
    } else if (code == kParityFailed) {
      unit = kReplacement;
    } else if (code >= 0x20 && !(mosaic && (code & 0x20))) {
      // Mosaic mode shows codes 0x40-0x5F as letters (blast-through).
      unit = G0Character(second ? sets.second : sets.first, code);
    }
    if ((boxed || !boxedOnly) && !conceal) {
      spans.Add(static_cast<uint8_t>(column), style, unit, mark);
    } else {
      // Hidden cells end the span, so text on either side of a gap keeps its own column.
      spans.Close();
    }
    // Set-After attributes act from the next cell on.
    if (code <= 0x07) {
      // Taking effect after the cell lets 0x04, 0x1D, 0x07 give colour 7 on background 4: 0x1D
      // copies the foreground before 0x07 changes it.
      style.foreground = code;
      mosaic = false;
      conceal = false;
    } else if (code >= 0x10 && code <= 0x17) {
      style.foreground = static_cast<uint8_t>(code - 0x10);
      mosaic = true;
      conceal = false;
    } else if (code == 0x0A) {
      boxed = false;  // end box
    } else if (code == 0x0B) {
      boxed = true;  // start box
    } else if (code == 0x0D || code == 0x0F) {
      style.doubleHeight = true;
      // Stays set even if normal size follows, as one such code anywhere makes the row double
      // height for PresentPage.
      anyDouble = true;
    } else if (code == 0x0E) {
      style.doubleHeight = false;  // double width
    } else if (code == 0x1B) {
      second = !second;
    }
  }
  spans.Close();
  return anyDouble;
}

}  // namespace

bool PresentPage(const TeletextPage& page, const PresentationSets& sets, bool boxedOnly,
                 TeletextText& out) {
  out.Clear();
  for (int row = 1; row <= 24; ++row) {
    // Rows without a received bit are skipped before their attributes are read, so they cannot
    // hide the row below.
    if (!(page.rowsReceived & (1u << row))) continue;
    // The lower half of a double-height row covers the row below it.
    if (PresentRow(page, row, sets, boxedOnly, out) && row < 23) ++row;
  }
  return !out.truncated;
}

// Position and style count as well as the words, so the same text on another row is a different
// text. Comparing the counts first keeps both loops within the filled part of each side.
bool SameText(const TeletextText& a, const TeletextText& b) {
  if (a.length != b.length || a.spanCount != b.spanCount) return false;
  for (int i = 0; i < a.length; ++i) {
    if (a.text[i] != b.text[i]) return false;
  }
  for (int i = 0; i < a.spanCount; ++i) {
    const TeletextSpan& x = a.spans[i];
    const TeletextSpan& y = b.spans[i];
    if (x.offset != y.offset || x.length != y.length || x.row != y.row || x.column != y.column ||
        x.foreground != y.foreground || x.background != y.background ||
        x.doubleHeight != y.doubleHeight) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora::teletext
