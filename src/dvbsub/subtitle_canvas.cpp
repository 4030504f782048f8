#include "dvbsub/subtitle_canvas.h"

#include <new>

namespace velmora::dvbsub {

SubtitleCanvas::SubtitleCanvas()
    : pixels_(new (std::nothrow) uint32_t[static_cast<size_t>(720) * 576]()) {}

}  // namespace velmora::dvbsub
