/*
 * Turns a short string into a grid of pixel codes by stamping enlarged glyphs from a constant
 * table. RenderText sizes the grid from the text length, looks up each character with Find and
 * fills a block for each set font pixel. A second pass over the finished text adds the outline. No
 * state survives a call.
 */
#include "bitmap_font.h"

#include <cstring>

namespace velmora::sample {
namespace {

struct Glyph {
  char character;
  // RenderText indexes these strings without checking their length, so each needs kGlyphWidth
  // characters. Only '#' draws.
  const char* rows[kGlyphHeight];
};

// The blank must stay first, because Find falls back to entry 0.
constexpr Glyph kGlyphs[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
};

// Matches exactly, case included: 'a' has no entry and renders as a blank that still takes up a
// full cell.
const Glyph& Find(char c) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.character == c) return glyph;
  }
  return kGlyphs[0];
}

}  // namespace

std::vector<std::vector<uint8_t>> RenderText(const std::string& text, int scale, int margin) {
  const int spacing = scale;  // between glyphs
  // The last glyph has no gap after it. Seven characters at scale 4 give 7 * 24 - 4 = 164 pixels,
  // or 172 with a margin of 4.
  const int textWidth = static_cast<int>(text.size()) * (kGlyphWidth * scale + spacing) - spacing;
  const int width = textWidth + 2 * margin;
  const int height = kGlyphHeight * scale + 2 * margin;
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width, 0));
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& glyph = Find(text[i]);
    const int left = margin + static_cast<int>(i) * (kGlyphWidth * scale + spacing);
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        if (glyph.rows[gy][gx] != '#') continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx)
            rows[margin + gy * scale + dy][left + gx * scale + dx] = 1;
        }
      }
    }
  }
  // Outline: every transparent pixel next to text.
  std::vector<std::vector<uint8_t>> outlined = rows;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (rows[y][x] != 0) continue;
      bool near = false;
      // The !near conditions also keep a hit: without them the next neighbour would overwrite it.
      // Diagonals count, and testing for 1 keeps the outline one pixel thick at any scale.
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int ny = y + dy, nx = x + dx;
          near = ny >= 0 && ny < height && nx >= 0 && nx < width && rows[ny][nx] == 1;
        }
      }
      if (near) outlined[y][x] = 2;
    }
  }
  return outlined;
}

}  // namespace velmora::sample
