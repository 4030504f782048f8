#include "ts/framing_detector.h"

#include <algorithm>
#include <cstring>

#include "ts/ts_packet.h"

namespace velmora::ts {

Detection FramingDetector::Feed(const uint8_t* data, int32_t length) {
  if (state_ != Detection::kNeedMore) return state_;
  if (data == nullptr || length < 0) length = 0;
  consumed_ = 0;
  // A run that decides alone is cut in place, without a copy.
  if (heldLength_ == 0 && length > 0 &&
      DetectPacketStructure(data, length, structure_, reference_)) {
    state_ = Detection::kComplete;
    return state_;
  }
  while (consumed_ < length) {
    const int32_t take = std::min(length - consumed_, kWindow - heldLength_);
    std::memcpy(held_ + heldLength_, data + consumed_, static_cast<size_t>(take));
    heldLength_ += take;
    consumed_ += take;
    examined_ += take;
    if (DetectPacketStructure(held_, heldLength_, structure_, reference_)) {
      state_ = Detection::kComplete;
      return state_;
    }
    if (heldLength_ < kWindow) break;
    if (examined_ >= kExamineLimit) {
      state_ = Detection::kNotAStream;
      return state_;
    }
    // A full window without a single sync byte holds no packet at all.
    if (std::memchr(held_, kSyncByte, static_cast<size_t>(heldLength_)) == nullptr) {
      state_ = Detection::kNotAStream;
      return state_;
    }
    // Slide to the next sync byte after the first; none: drop the window.
    const void* next = std::memchr(held_ + 1, kSyncByte, static_cast<size_t>(heldLength_ - 1));
    const int32_t drop = next == nullptr
                             ? heldLength_
                             : static_cast<int32_t>(static_cast<const uint8_t*>(next) - held_);
    std::memmove(held_, held_ + drop, static_cast<size_t>(heldLength_ - drop));
    heldLength_ -= drop;
  }
  return state_;
}

void FramingDetector::Reset() {
  state_ = Detection::kNeedMore;
  structure_ = {};
  reference_ = {};
  heldLength_ = 0;
  consumed_ = 0;
  examined_ = 0;
}

}  // namespace velmora::ts
