// The display-set state a subtitle decoder keeps between segments: page,
// regions and CLUTs (ETSI EN 300 743, 7.2.2 to 7.2.4), in fixed tables.
#ifndef VELMORA_DVBSUB_SUBTITLE_TYPES_H
#define VELMORA_DVBSUB_SUBTITLE_TYPES_H

#include <array>
#include <cstdint>

namespace velmora::dvbsub {

inline constexpr int kMaxPageRegions = 16;
inline constexpr int kRegionSlots = 16;
inline constexpr int kMaxRegionObjects = 50;
inline constexpr int kClutSlots = 16;
inline constexpr int kClutEntries = 256;

struct PageRegion {
  uint8_t regionId = 0;
  uint16_t horizontalAddress = 0;
  uint16_t verticalAddress = 0;

  bool operator==(const PageRegion&) const = default;
};

struct PageState {
  uint8_t timeOut = 0;
  uint8_t version = 0;
  uint8_t state = 0;
  std::array<PageRegion, kMaxPageRegions> regions{};
  uint8_t regionCount = 0;
};

struct RegionObject {
  uint16_t objectId = 0;
  uint8_t objectType = 0;
  uint8_t providerFlag = 0;
  uint16_t horizontalPosition = 0;
  uint16_t verticalPosition = 0;
};

struct RegionRecord {
  bool inUse = false;
  uint8_t regionId = 0;
  uint8_t version = 0;
  bool fillFlag = false;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t levelOfCompatibility = 0;
  uint8_t depth = 0;  // 1 = 2-bit, 2 = 4-bit, 3 = 8-bit
  uint8_t clutId = 0;
  uint8_t pixelCode8 = 0;
  uint8_t pixelCode4 = 0;
  uint8_t pixelCode2 = 0;
  std::array<RegionObject, kMaxRegionObjects> objects{};
  uint8_t objectCount = 0;
};

// The three CLUTs of one CLUT_id (ETSI EN 300 743, 7.2.4): the 2-bit,
// 4-bit and 8-bit/entry tables. A region of depth 1, 2 or 3 is shown with the
// table of its own depth; a definition loads each entry into the tables its
// flags name, and a new CLUT starts as the default tables. Entries are canvas
// pixels: bytes blue, green, red, alpha.
struct ClutRecord {
  bool inUse = false;
  uint8_t clutId = 0;
  uint8_t version = 0;
  std::array<uint32_t, 4> entries2{};
  std::array<uint32_t, 16> entries4{};
  std::array<uint32_t, kClutEntries> entries8{};
};

}  // namespace velmora::dvbsub

#endif
