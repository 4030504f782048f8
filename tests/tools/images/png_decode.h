// Reads a PNG back through libpng as 8-bit BGRA rows, expanding a palette and
// its tRNS chunk, so tests compare the pixels a viewer gets with the canvas's.
#ifndef VELMORA_TESTS_TOOLS_IMAGES_PNG_DECODE_H
#define VELMORA_TESTS_TOOLS_IMAGES_PNG_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::testing {

struct DecodedPng {
  uint32_t width = 0;
  uint32_t height = 0;
  int colourType = -1;  // PNG_COLOR_TYPE_* of the file
  std::vector<uint8_t> bgra;
};

// Answers false with a reason when libpng rejects the bytes.
bool DecodePng(const std::vector<uint8_t>& png, DecodedPng& out, std::string& error);

}  // namespace velmora::testing

#endif
