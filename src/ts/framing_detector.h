// Framing detection over a source that arrives in runs of any size: a first
// UDP datagram may hold only seven packets, too few to decide on. The
// detector keeps the bytes of runs that did not decide, up to the window that
// detection examines, and decides again on them with each new run. A full
// window that does not decide (damage or garbage before the packets) slides on
// to its next sync byte, until a limit of bytes examined says that the source
// is no transport stream; so does a full window without a single sync byte.
#ifndef VELMORA_TS_FRAMING_DETECTOR_H
#define VELMORA_TS_FRAMING_DETECTOR_H

#include <cstdint>

#include "ts/packet_framing.h"
#include "ts/rtp_header.h"

namespace velmora::ts {

enum class Detection : int32_t { kComplete, kNeedMore, kNotAStream };

class FramingDetector {
 public:
  // Bytes detection examines at most: the confirming walk's 3008 bytes and
  // the longest search for a first sync byte.
  static constexpr int32_t kWindow = 3008 + 208;
  // Bytes examined before giving up.
  static constexpr int64_t kExamineLimit = 1 << 20;

  // Offers the next run. After kComplete the framing is known; the bytes to
  // cut into packets are then held() (heldLength() bytes, possibly none)
  // followed by data + consumed(). kNotAStream is final.
  Detection Feed(const uint8_t* data, int32_t length);
  void Reset();

  Detection state() const { return state_; }
  const PacketStructure& structure() const { return structure_; }
  const RtpHeaderInfo& reference() const { return reference_; }
  const uint8_t* held() const { return held_; }
  int32_t heldLength() const { return heldLength_; }
  int32_t consumed() const { return consumed_; }

 private:
  Detection state_ = Detection::kNeedMore;
  PacketStructure structure_{};
  RtpHeaderInfo reference_{};
  int32_t heldLength_ = 0;
  int32_t consumed_ = 0;
  int64_t examined_ = 0;
  uint8_t held_[kWindow] = {};
};

}  // namespace velmora::ts

#endif
