// Where the index writers put their text, a piece at a time and in order, so
// that an index of any length is never held whole in memory.
#ifndef VELMORA_TOOLS_TEXT_OUT_H
#define VELMORA_TOOLS_TEXT_OUT_H

#include <string_view>

namespace velmora::cli {

class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void Write(std::string_view text) = 0;
};

}  // namespace velmora::cli

#endif
