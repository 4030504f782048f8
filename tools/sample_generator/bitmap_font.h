// A 5 x 7 pixel font for the characters the sample's subtitles use.
#ifndef VELMORA_TOOLS_SAMPLE_GENERATOR_BITMAP_FONT_H
#define VELMORA_TOOLS_SAMPLE_GENERATOR_BITMAP_FONT_H

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::sample {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Rows of 2-bit pixel codes: 0 transparent, 1 text, 2 outline. Each font
// pixel becomes scale x scale pixels; a one-pixel outline and a margin of
// `margin` pixels surround the text.
std::vector<std::vector<uint8_t>> RenderText(const std::string& text, int scale, int margin);

}  // namespace velmora::sample

#endif
