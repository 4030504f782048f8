#include "es/mpeg2_video.h"

namespace velmora::es {

// Placeholder until the analyser exists.
Result AnalyseMpeg2Video(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) { (void)buffer; (void)start; (void)end; (void)stream; return kFail; }

}  // namespace velmora::es
