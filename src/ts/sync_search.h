// The first packet of a stored stream: a sync byte at one of the first 188
// offsets that repeats at one of the packet spacings 188, 192, 204 or 208
// up to offset 2200 (as far as a shorter stream goes, if it holds a few
// packets); failing that, the same test over the first megabyte, for a stream
// whose start lost or gained bytes.
#ifndef VELMORA_TS_SYNC_SEARCH_H
#define VELMORA_TS_SYNC_SEARCH_H

#include <cstdint>

namespace velmora::ts {

struct SyncSearch {
  // Bytes from the start the first test needs (all of them, or the whole
  // stream when it is shorter).
  static constexpr int32_t kHeadLength = 2201;
  // Bytes from the start the second test needs.
  static constexpr int32_t kWindowLength = (1 << 20) + kHeadLength;
};

// The first test over head[0, available), available = min(kHeadLength,
// stream length): true with the offset and the spacing's bytes beyond 188.
bool FindSyncInHead(const uint8_t* head, int32_t available, int32_t& offset, int32_t& extra);
// The second test over window[0, available), available = min(kWindowLength,
// stream length).
bool FindSyncInWindow(const uint8_t* window, int32_t available, int32_t& offset, int32_t& extra);

}  // namespace velmora::ts

#endif
