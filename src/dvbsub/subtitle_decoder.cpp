/*
 * Takes subtitle segments one at a time, drops those of other pages, and hands the data after the
 * 6-byte header to the handler for the segment's type. The handler's result, or a flag chosen
 * here, goes back to the caller. Region placements can grow the canvas until a display definition
 * is seen, and a CLUT is found by scanning the slots in use.
 */
#include "dvbsub/subtitle_decoder.h"

#include <algorithm>

namespace velmora::dvbsub {
namespace {

constexpr uint8_t kPageComposition = 0x10;
constexpr uint8_t kRegionComposition = 0x11;
constexpr uint8_t kClutDefinition = 0x12;
constexpr uint8_t kObjectData = 0x13;
constexpr uint8_t kDisplayDefinition = 0x14;
constexpr uint8_t kEndOfDisplaySet = 0x80;

struct ScreenSize {
  int32_t width;
  int32_t height;
};
// Without a display definition a decoder assumes 720 x 576 (ETSI EN 300 743,
// 7.2.1); pages placed for a larger screen get the smallest of these.
constexpr ScreenSize kScreenSizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}, {7680, 4320}};

}  // namespace

CSubtitleDecoder::CSubtitleDecoder() = default;

uint8_t CSubtitleDecoder::ProcessSegment(const uint8_t* segment, int32_t available,
                                         int32_t* totalLength, uint16_t compositionPageId,
                                         uint16_t ancillaryPageId, uint8_t* pageTimeout) {
  // sync_byte 8, segment_type 8, page_id 16, segment_length 16
  const auto byteAt = [&](int32_t i) -> uint32_t { return i < available ? segment[i] : 0; };
  // Built before the check on available, so *totalLength is set even for a cut header, with
  // missing bytes taken as 0. Bytes 4 and 5 of 0x01 and 0x2C give 300, so the total is 306.
  const int32_t segmentLength = static_cast<int32_t>((byteAt(4) << 8) | byteAt(5));
  *totalLength = segmentLength + 6;
  if (available < 6) return 0;
  const uint8_t segmentType = segment[1];
  const uint16_t pageId = static_cast<uint16_t>((segment[2] << 8) | segment[3]);
  if (pageId != compositionPageId && pageId != ancillaryPageId) return 0;
  // Counts before the type is looked at, so a segment of an unknown type on a selected page counts
  // too.
  ++pageSegments_;

  const uint8_t* data = segment + 6;
  // The declared length may run past the readable bytes: 300 declared with 200 available leaves
  // 194 for the handler.
  const int32_t length = std::min(segmentLength, available - 6);
  switch (segmentType) {
    case kPageComposition:
      return HandlePageComposition(data, length, pageTimeout);
    case kRegionComposition:
      return HandleRegionComposition(data, length);
    case kClutDefinition:
      HandleClutDefinition(data, length);
      return 0;
    case kObjectData:
      return DecodeObjectData(data, length) ? ObjectProcessed : 0;
    case kDisplayDefinition:
      HandleDisplayDefinition(data, length);
      return 0;
    case kEndOfDisplaySet:
      return EndOfDisplaySet;
    default:
      return 0;
  }
}

void CSubtitleDecoder::Reset() {
  page_ = PageState{};
  pageSeen_ = false;
  ReleaseRegions();
  canvas_.ClearAllAlpha();
  indexed_.ClearAll();
}

void CSubtitleDecoder::FitPlacement(int64_t x, int64_t y, int64_t width, int64_t height) {
  if (displayDefinitionSeen_) return;
  const int64_t right = x + width;
  const int64_t bottom = y + height;
  if (right <= canvas_.width() && bottom <= canvas_.height()) return;
  for (const ScreenSize& size : kScreenSizes) {
    // The size must also cover the present canvas in both directions, so growing never makes it
    // smaller. A right edge of 1300 and a bottom of 700 pass over 1280 x 720 and give 1920 x 1080.
    if (right <= size.width && bottom <= size.height && size.width >= canvas_.width() &&
        size.height >= canvas_.height()) {
      canvas_.Grow(size.width, size.height);
      return;
    }
  }
  // Larger than any screen: a damaged placement, drawn clipped.
}

const ClutRecord* CSubtitleDecoder::FindClut(uint8_t clutId) const {
  for (const ClutRecord& clut : cluts_) {
    if (clut.inUse && clut.clutId == clutId) return &clut;
  }
  return nullptr;
}

}  // namespace velmora::dvbsub
