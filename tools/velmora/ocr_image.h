// Subtitle images made for reading by OCR: the text's fill told from its
// outline and background, binarised, one text line at a time, scaled to the
// height the recogniser reads best, upright, with a margin.
#ifndef VELMORA_TOOLS_OCR_IMAGE_H
#define VELMORA_TOOLS_OCR_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "subtitle_image.h"

namespace velmora::cli {

struct OcrLineImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // one byte a pixel, 0 text and 255 paper, rows top first
  bool italic = false;          // the text leant and was set upright
  // Italic lines also as drawn (same height): the recogniser reads some
  // leaning capitals (I, J) better so.
  int32_t drawnWidth = 0;
  std::vector<uint8_t> drawn;
  // The line at another scale (as set: upright or not), for a second
  // reading of a doubtful word: tall lines (HD) smaller, others larger.
  int32_t otherWidth = 0;
  int32_t otherHeight = 0;
  std::vector<uint8_t> other;
  std::string colour;  // of the fill: "" for white or grey, else "yellow", "cyan", ...
};

// The text lines of image, top to bottom (rows without text split them;
// accents and dots above a line stay with it, also one that lies in the rows
// of the line above's descenders). None when nothing is visible.
std::vector<OcrLineImage> TextLinesForOcr(const SubtitleImage& image);

// The recogniser at times reads the edge of the last letter as an
// apostrophe before a closing question or exclamation mark ("Abend’?" for
// "Abend?"). An apostrophe is a mark of its own, short and high in the line,
// between that letter and the mark ("un po'?"): one read where the line's
// image (one byte a pixel, ink under 128) has none there is left out of
// text. Answers whether it was.
bool DropUnmarkedApostrophe(const uint8_t* pixels, int32_t width, int32_t height,
                            std::string& text);

// A word's box in a line image, ends exclusive.
struct WordBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The case of a word's first letter where the image shows it and the shape
// does not: c o s v w x z look alike in both cases but for their height.
// For a word read as such a letter followed by small letters without
// ascenders (a c e m n o r s u v w x z and the descenders g p q y), the
// first letter is set capital when its ink stands clearly above the others'
// tops, small when level with them; otherwise the word stays. Answers
// whether word was changed. pixels: one byte a pixel, ink under 128.
bool CaseByHeight(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                  std::string& word);

// A number read with its unit in one word ("20h", "300ml.") where the image
// shows a space between them: the gap between the last digit's mark and the
// first letter's is at least half wordGap (the usual gap between the line's
// words) and clearly wider than those between the digits. Then word keeps
// the number and unit the unit with what follows it ("h."); answers whether
// it was split. Letters that touch, or a box that is not the word's, leave
// it as read.
bool SpaceBeforeUnit(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                     int32_t wordGap, std::string& word, std::string& unit);

// The height of a line's small letters without ascenders or descenders
// (a c e m n o r s u v w x z), from the words whose letters are each a mark of
// their own in its box; 0 when none tells.
int32_t XHeightOf(const uint8_t* pixels, int32_t width, int32_t height,
                  const std::vector<WordBox>& boxes, const std::vector<std::string>& words);

// A dash read as a hyphen ("-" alone between spaces) where the image shows
// it long: an en dash when its mark is at least 0.6 of the x-height wide (a
// hyphen is 0.4 to 0.52 of it in the fonts measured, an en dash 0.67 to
// 0.9), an em dash at 1.2.
// Answers whether word was changed.
bool DashByLength(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                  int32_t xHeight, std::string& word);

// A lone "à" where the image shows the a without a mark above it ("Isabelle
// à appelé", "Le PSG à gagné": the language data's guess): "a". Only where
// the word is one mark no taller than 1.25 x-height with no ink above it.
// Answers whether word was changed.
bool PlainByMarks(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                  int32_t xHeight, std::string& word);

// A degree sign read as a quote before C or F ("“C", "\"C"): "°C" where the
// image shows one mark before the letter, high, with a hole (a quote is two
// marks). The caller asks that a number come before it. Answers whether
// word was changed.
bool DegreeByMarks(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                   std::string& word);

// The marks above a word's letters where the reading has other ones: two
// marks over a vowel read without a diaeresis ("Zoé", "Zurich": data without
// ë or ü) give it one ("Zoë", "Zürich"); one mark over a capital vowel read
// plain gives its acute or grave by the way the mark leans ("Elodie":
// English data has no É; "Eve" for "Ève"). Only where each letter is a mark
// of its own and every other letter has the marks its reading has (an i its
// dot). Answers whether word was changed.
bool AccentsByMarks(const uint8_t* pixels, int32_t width, int32_t height, const WordBox& box,
                    std::string& word);

// The name of a text colour: "" for white, grey or black, else one of
// yellow, green, cyan, blue, magenta, red.
std::string ColourName(int red, int green, int blue);

}  // namespace velmora::cli

#endif
