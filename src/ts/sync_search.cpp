#include "ts/sync_search.h"

#include "ts/ts_packet.h"

namespace velmora::ts {

namespace {

constexpr int32_t kSyncSearchRange = 188;  // first packet at offsets 0 to 187
constexpr int32_t kSyncCheckLimit = SyncSearch::kHeadLength - 1;  // last offset checked
// Sync bytes a stream shorter than the check limit must repeat after the first.
constexpr int32_t kMinimumSyncRepeats = 4;
constexpr int32_t kSpacings[] = {188, 192, 204, 208};
constexpr int32_t kExtendedSyncSearch = 1 << 20;

// Whether a packet starts at i of head: the sync byte repeats at one of the
// candidate spacings at every offset up to checkLimit. A stream that ends
// before the limit is checked as far as it goes, provided it holds a few
// packets: short files are streams too. Answers the spacing, or 0.
int32_t SpacingAt(const uint8_t* head, int32_t available, int32_t i, int32_t checkLimit) {
  if (head[i] != kSyncByte) return 0;
  for (const int32_t spacing : kSpacings) {
    int32_t checked = 0;
    bool passes = true;
    for (int32_t offset = i + spacing; offset <= checkLimit && passes; offset += spacing) {
      if (offset >= available) {
        passes = checked >= kMinimumSyncRepeats;
        break;
      }
      passes = head[offset] == kSyncByte;
      ++checked;
    }
    if (passes) return spacing;
  }
  return 0;
}

}  // namespace

bool FindSyncInHead(const uint8_t* head, int32_t available, int32_t& offset, int32_t& extra) {
  for (int32_t i = 0; i < kSyncSearchRange && i < available; ++i) {
    if (const int32_t spacing = SpacingAt(head, available, i, kSyncCheckLimit)) {
      extra = spacing - kPacketSize;
      offset = i;
      return true;
    }
  }
  return false;
}

// When bytes were lost or added near the start (a stray byte at offset 100
// shifts every packet after it), each candidate over the first megabyte is
// checked over the same length after it.
bool FindSyncInWindow(const uint8_t* window, int32_t available, int32_t& offset, int32_t& extra) {
  for (int32_t i = kSyncSearchRange; i < kExtendedSyncSearch && i < available; ++i) {
    if (window[i] != kSyncByte) continue;
    if (const int32_t spacing = SpacingAt(window, available, i, i + kSyncCheckLimit - 188)) {
      extra = spacing - kPacketSize;
      offset = i;
      return true;
    }
  }
  return false;
}

}  // namespace velmora::ts
