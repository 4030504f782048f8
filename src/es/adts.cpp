#include "es/adts.h"

namespace velmora::es {

// Placeholder until the analyser exists.
void AnalyseAdts(const uint8_t* buffer, int32_t start, int32_t end, EsStreamState& stream) { (void)buffer; (void)start; (void)end; (void)stream; }

}  // namespace velmora::es
