// Runs the library over a stream file and hands over the canvas of every
// subtitle PID at the end of each display set, with the visible area the
// library reports for it.
#ifndef VELMORA_TESTS_TOOLS_IMAGES_STREAM_CANVASES_H
#define VELMORA_TESTS_TOOLS_IMAGES_STREAM_CANVASES_H

#include <cstdint>
#include <functional>
#include <string>

#include "velmora/velmora.h"

namespace velmora::testing {

struct DisplaySetCanvas {
  uint32_t pid = 0;
  const uint8_t* canvas = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  VelmoraRect visibleArea{};
};

// Selects every DVB subtitle stream of the file. Answers the count of display
// sets handed over, or -1 with a reason when the file cannot be read.
int64_t ForEachDisplaySet(const std::string& path,
                          const std::function<void(const DisplaySetCanvas&)>& visit,
                          std::string& error);

}  // namespace velmora::testing

#endif
