// Bounded byte access for the start-code walkers: a byte at or past the end
// of the data (or before its start) reads as zero.
#ifndef VELMORA_ES_BYTE_ACCESS_H
#define VELMORA_ES_BYTE_ACCESS_H

#include <cstdint>

namespace velmora::es {

inline uint8_t ByteAt(const uint8_t* buffer, int64_t index, int32_t end) {
  return (index >= 0 && index < end) ? buffer[index] : 0;
}

}  // namespace velmora::es

#endif
