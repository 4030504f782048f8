#include "ts/packet_framing.h"

#include <algorithm>
#include <cstring>

#include "ts/ts_packet.h"

namespace velmora::ts {

namespace {

constexpr int32_t kSyncSearch = 208;  // positions examined when looking for a sync byte
constexpr int32_t kConfirmWindow = 3008;
constexpr int32_t kPrefixLength = 4;
// How far ahead of the packet being cut its successors are fetched.
constexpr int32_t kPrefetchPackets = 16;

// First sync in [from, from + count) that lies inside [0, length); -1 if none.
int32_t FindSync(const uint8_t* data, int32_t length, int32_t from, int32_t count) {
  const int32_t end = std::min<int64_t>(length, static_cast<int64_t>(from) + count);
  for (int32_t p = from; p < end; ++p) {
    if (data[p] == kSyncByte) return p;
  }
  return -1;
}

// Walks the first min(length, 3008) bytes at the measured stride,
// re-measuring after each miss, until more than 8 sync bytes follow in a row.
bool ConfirmStride(const uint8_t* data, int32_t length, int32_t first, int32_t second,
                   PacketStructure& structure) {
  const int32_t window = std::min(length, kConfirmWindow);
  int32_t stride = second - first;
  int32_t position = second;
  int32_t consecutive = 0;
  int32_t misses = 0;
  int32_t offset = first;
  while (position < window) {
    if (data[position] == kSyncByte) {
      if (++consecutive > 8) {
        structure.framing = FramingPlain;
        structure.packetSize = stride;
        structure.syncOffset = offset;
        return true;
      }
      position += stride;
      continue;
    }
    consecutive = 0;
    if (++misses > 2) return false;
    const int32_t resync = FindSync(data, window, position, kSyncSearch);
    if (resync < 0) return false;
    const int32_t next = FindSync(data, window, resync + 188, kSyncSearch);
    if (next < 0) return false;
    stride = next - resync;
    offset = resync;
    position = next;
  }
  return false;
}

bool DetectRtp(const uint8_t* data, int32_t length, PacketStructure& structure,
               RtpHeaderInfo& reference) {
  // RTP version 2 (RFC 3550 5.1): a byte stream that starts with a sync byte
  // (version 1) is not taken for a header.
  if (length < kRtpFixedHeaderLength || (data[0] & 0xC0) != 0x80) return false;
  const RtpHeaderInfo header = ParseRtpHeader(data, length);
  if (header.payloadType != kRtpPayloadTypeMp2t) return false;
  if (header.headerLength >= length || data[header.headerLength] != kSyncByte) return false;
  int32_t further = 0;
  for (int64_t p = static_cast<int64_t>(header.headerLength) + kPacketSize;
       p < length && data[p] == kSyncByte; p += kPacketSize) {
    ++further;
  }
  if (further > 8) return false;  // too many packets for one datagram
  structure.framing = FramingRtp;
  structure.syncOffset = 0;
  structure.packetSize = kPacketSize;
  structure.packetsPerDatagram = further + 1;
  structure.rtpHeaderLength = header.headerLength;
  reference = header;
  return true;
}

}  // namespace

bool DetectPacketStructure(const uint8_t* data, int32_t length, PacketStructure& structure,
                           RtpHeaderInfo& reference) {
  structure = {};
  if (data == nullptr || length <= 0) return false;
  // No two sync bytes near the start: an RTP header longer than the search
  // (CSRCs and an extension may make it so) may still come before them.
  const int32_t first = FindSync(data, length, 0, kSyncSearch);
  if (first < 0 || first + kPacketSize >= length)
    return DetectRtp(data, length, structure, reference);
  const int32_t second = FindSync(data, length, first + kPacketSize, kSyncSearch);
  if (second < 0) return DetectRtp(data, length, structure, reference);
  const int32_t stride = second - first;

  int32_t hits = 0;
  int32_t misses = 0;
  for (int32_t p = second; p < length; p += stride) {
    if (data[p] == kSyncByte) {
      if (++hits == 8) break;
    } else if (++misses > 2) {
      break;
    }
  }
  if (hits == 8) {
    if (first == kPrefixLength) {
      structure.framing = FramingPrefixed;
      structure.packetSize = stride - kPrefixLength;
      return true;
    }
    if (first == 0) {
      structure.framing = FramingPlain;
      structure.packetSize = stride;
      return true;
    }
  }
  if (ConfirmStride(data, length, first, second, structure)) return true;
  structure = {};
  return DetectRtp(data, length, structure, reference);
}

void PacketFramer::Configure(const PacketStructure& structure, const RtpHeaderInfo& reference) {
  framing_ = structure.framing;
  packetSize_ = structure.framing == FramingRtp ? kPacketSize : structure.packetSize;
  prefixLength_ = structure.framing == FramingPrefixed ? kPrefixLength : 0;
  referenceSsrc_ = reference.ssrc;
  ClearCarry();
}

void PacketFramer::CutDatagram(const uint8_t* data, int32_t length, PacketSink sink,
                               void* context) {
  if (framing_ != FramingRtp) {
    Cut(data, length, sink, context);
    return;
  }
  // A datagram is read alone: nothing carried joins it, and a broken one
  // (a header longer than the datagram, another sender, random bytes) costs
  // only itself.
  ClearCarry();
  if (data == nullptr || length < kRtpFixedHeaderLength || (data[0] & 0xC0) != 0x80) {
    ++junkDatagrams_;
    return;
  }
  const RtpHeaderInfo header = ParseRtpHeader(data, length);
  if (header.ssrc != referenceSsrc_ || header.headerLength >= length) {
    ++junkDatagrams_;
    return;
  }
  for (int64_t p = header.headerLength; p + kPacketSize <= length; p += kPacketSize) {
    if (data[p] != kSyncByte) {
      NoteResync();  // a damaged packet; the next ones keep their places
      continue;
    }
    sink(context, data, static_cast<int32_t>(p));
  }
}

namespace {

// A PacketSink behind a PacketRunSink: each packet of a run by itself.
struct EachPacket {
  PacketSink sink;
  void* context;
  int32_t stride;
};

void ToEachPacket(void* each, const uint8_t* buffer, int32_t position, int32_t count) {
  const auto& to = *static_cast<const EachPacket*>(each);
  for (int32_t k = 0; k < count; ++k) to.sink(to.context, buffer, position + k * to.stride);
}

}  // namespace

void PacketFramer::Cut(const uint8_t* data, int32_t length, PacketSink sink, void* context) {
  if (data == nullptr || length <= 0) return;
  if (framing_ == FramingRtp) {
    CutRtp(data, length, sink, context);
  } else {
    EachPacket each{sink, context, packetSize_ + prefixLength_};
    CutPlain(data, length, &ToEachPacket, &each);
  }
}

void PacketFramer::CutRuns(const uint8_t* data, int32_t length, PacketRunSink sink, void* context) {
  if (data == nullptr || length <= 0) return;
  if (framing_ == FramingRtp) {
    // RTP packets come a few to a datagram: one at a time.
    struct One {
      PacketRunSink sink;
      void* context;
    } one{sink, context};
    CutRtp(
        data, length,
        [](void* c, const uint8_t* b, int32_t p) {
          const auto& to = *static_cast<const One*>(c);
          to.sink(to.context, b, p, 1);
        },
        &one);
  } else {
    CutPlain(data, length, sink, context);
  }
}

// A prefixed stream measured at a stride below 192 has packets shorter than
// the 188 bytes every reader takes; such a packet at the very end of a buffer
// is handed on from a zero-padded copy.
void PacketFramer::Emit(const uint8_t* data, int32_t length, int32_t position, PacketRunSink sink,
                        void* context) {
  if (position + kPacketSize <= length) {
    EmitRun(data, position, 1, sink, context);
    return;
  }
  Flush(sink, context);
  std::memset(shortPacket_, 0, sizeof shortPacket_);
  std::memcpy(shortPacket_, data + position, static_cast<size_t>(length - position));
  sink(context, shortPacket_, 0, 1);
}

// A sync byte at p that begins a run: the sync bytes one and two strides on
// are there too, as far as the buffer reaches.
bool PacketFramer::StartsRun(const uint8_t* data, int32_t length, int32_t p) const {
  const int32_t stride = packetSize_ + prefixLength_;
  if (data[p] != kSyncByte) return false;
  for (int64_t next = static_cast<int64_t>(p) + stride, k = 0; k < 2 && next < length;
       next += stride, ++k) {
    if (data[next] != kSyncByte) return false;
  }
  return true;
}

// The first sync byte at or after from that begins a run; -1 if none.
int32_t PacketFramer::FindRun(const uint8_t* data, int32_t length, int32_t from) const {
  for (int32_t p = from; p < length; ++p) {
    const void* sync = std::memchr(data + p, kSyncByte, static_cast<size_t>(length - p));
    if (sync == nullptr) return -1;
    p = static_cast<int32_t>(static_cast<const uint8_t*>(sync) - data);
    if (StartsRun(data, length, p)) return p;
  }
  return -1;
}

// Bytes lost or added move every later sync byte. The walk then takes up the
// next run of sync bytes at the stride. A packet whose successor comes early
// lost bytes and is dropped; one whose successor comes late is handed on (the
// bytes may have come between two packets), so that the damage costs only the
// packet it hit. A sync byte hit alone costs only its own packet.
void PacketFramer::CutPlain(const uint8_t* data, int32_t length, PacketRunSink sink,
                            void* context) {
  const int32_t stride = packetSize_ + prefixLength_;
  int32_t position = prefixLength_;
  if (pending_ > 0) {
    if (length < pending_) {  // still short: keep collecting
      std::memcpy(carry_ + carryLength_, data, static_cast<size_t>(length));
      carryLength_ += length;
      pending_ -= length;
      return;
    }
    std::memcpy(carry_ + carryLength_, data, static_cast<size_t>(pending_));
    carryLength_ += pending_;
    if (carryLength_ < prefixLength_ + kPacketSize) {
      std::memset(carry_ + carryLength_, 0,
                  static_cast<size_t>(prefixLength_ + kPacketSize - carryLength_));
    }
    position = pending_ + prefixLength_;
    const bool followed = position >= length || data[position] == kSyncByte ||
                          (position + stride < length && data[position + stride] == kSyncByte);
    if (followed) sink(context, carry_, prefixLength_, 1);
    ClearCarry();
  }

  int32_t cutFrom = -1;  // start of a packet (with its prefix) cut off at the end
  while (position < length) {
    // The common case first: whole packets each followed by the next one's
    // sync byte, gathered into the run in one loop. The bytes may have been
    // read into the buffer by another core: the packets a few strides on are
    // asked for ahead of their turn.
    if (data[position] == kSyncByte) {
      const int32_t ahead = kPrefetchPackets * stride;
      int32_t p = position;
      while (p + stride < length && p + kPacketSize <= length && p + packetSize_ <= length &&
             data[p + stride] == kSyncByte) {
        if (p + ahead < length) __builtin_prefetch(data + p + ahead);
        p += stride;
      }
      if (p > position) {
        EmitRun(data, position, (p - position) / stride, sink, context);
        position = p;
      }
    }
    if (data[position] != kSyncByte) {
      Flush(sink, context);  // the packets before the loss, without it
      NoteResync();
      position = FindRun(data, length, position);
      if (position < 0) break;
    }
    if (position + packetSize_ > length) {
      cutFrom = std::max(0, position - prefixLength_);
      break;
    }
    const int64_t next = static_cast<int64_t>(position) + stride;
    if (next < length && data[next] != kSyncByte) {
      Flush(sink, context);
      NoteResync();
      const int32_t found = FindRun(data, length, position + 1);
      if (found < 0 || found >= next) Emit(data, length, position, sink, context);
      if (found < 0) break;
      position = found;
      continue;
    }
    Emit(data, length, position, sink, context);
    position = static_cast<int32_t>(next);
  }
  Flush(sink, context);
  // The buffer may also end inside the prefix of the next packet, or just
  // after it: those bytes begin the next packet too.
  if (cutFrom < 0 && position >= length && position - prefixLength_ < length) {
    cutFrom = position - prefixLength_;
  }
  if (cutFrom >= 0) {
    carryLength_ = length - cutFrom;
    std::memcpy(carry_, data + cutFrom, static_cast<size_t>(carryLength_));
    pending_ = stride - carryLength_;
  }
}

void PacketFramer::CarryRtp(const uint8_t* bytes, int32_t count) {
  if (count <= 0 || count > kCarrySize) {  // a header this long is a broken datagram
    ClearCarry();
    return;
  }
  std::memmove(carry_, bytes, static_cast<size_t>(count));
  carryLength_ = pending_ = count;
}

int32_t PacketFramer::CompleteRtpFragment(const uint8_t* data, int32_t length, PacketSink sink,
                                          void* context) {
  const int32_t held = carryLength_;
  if (carry_[0] == kSyncByte) {
    const int32_t missing = kPacketSize - held;
    if (length < missing) {
      std::memcpy(carry_ + held, data, static_cast<size_t>(length));
      carryLength_ = pending_ = held + length;
      return -1;
    }
    std::memcpy(carry_ + held, data, static_cast<size_t>(missing));
    sink(context, carry_, 0);
    ClearCarry();
    return missing;
  }

  // A cut RTP header: gather what carry can hold and read the header whole.
  // While bytes are missing, headerLength is a lower bound above available.
  const int32_t copied = std::min(length, kCarrySize - held);
  std::memcpy(carry_ + held, data, static_cast<size_t>(copied));
  const int32_t available = held + copied;
  const RtpHeaderInfo header = ParseRtpHeader(carry_, available);
  if (available >= kRtpFixedHeaderLength && header.ssrc != referenceSsrc_) {
    // Not our stream: its packets follow, up to the next header of ours.
    ClearCarry();
    return FindReferenceHeader(data, length, 0);
  }
  const int32_t needed = header.headerLength + kPacketSize;
  if (needed > kCarrySize) {
    ClearCarry();  // header too long to hold with its packet: a broken datagram
    return 0;
  }
  if (available < needed) {
    // Everything given fitted (available < needed <= capacity): wait for more.
    carryLength_ = pending_ = available;
    return -1;
  }
  sink(context, carry_, header.headerLength);
  ClearCarry();
  return needed - held;
}

int32_t PacketFramer::FindReferenceHeader(const uint8_t* data, int32_t length, int32_t from) {
  const uint8_t ssrc[4] = {
      static_cast<uint8_t>(referenceSsrc_ >> 24), static_cast<uint8_t>(referenceSsrc_ >> 16),
      static_cast<uint8_t>(referenceSsrc_ >> 8), static_cast<uint8_t>(referenceSsrc_)};
  for (int32_t x = from + 8; x + 4 <= length; ++x) {
    if (std::memcmp(data + x, ssrc, 4) != 0) continue;
    const int32_t start = x - 8;
    const RtpHeaderInfo header = ParseRtpHeader(data + start, length - start);
    if (header.headerLength < length - start) return start + header.headerLength;
    CarryRtp(data + start, length - start);
    return -1;
  }
  return -1;
}

void PacketFramer::CutRtp(const uint8_t* data, int32_t length, PacketSink sink, void* context) {
  int32_t position = 0;
  if (carryLength_ > 0) {
    position = CompleteRtpFragment(data, length, sink, context);
    if (position < 0) return;
  }
  if (position >= length) return;
  if (data[position] != kSyncByte) {
    const int32_t available = length - position;
    if (available < kRtpFixedHeaderLength) {
      CarryRtp(data + position, available);
      return;
    }
    const RtpHeaderInfo header = ParseRtpHeader(data + position, available);
    if (header.ssrc == referenceSsrc_) {
      if (header.headerLength >= available) {
        CarryRtp(data + position, available);
        return;
      }
      position += header.headerLength;
    } else {
      position = FindReferenceHeader(data, length, position);
      if (position < 0) return;
    }
  }

  int32_t current = position;
  bool atHeader = false;  // current is a cut RTP header, not a packet
  for (;;) {
    const int32_t next = current + kPacketSize;
    if (next >= length) break;
    sink(context, data, current);
    if (data[next] == kSyncByte) {
      current = next;
      continue;
    }
    if (next + kRtpFixedHeaderLength >= length) {
      current = next;
      atHeader = true;
      break;
    }
    const RtpHeaderInfo header = ParseRtpHeader(data + next, length - next);
    if (header.headerLength >= length - next) {
      current = next;
      atHeader = true;
      break;
    }
    // Another sender on the group, or a broken header: its packets are not
    // this stream's; the walk goes on at the next datagram of the stream.
    if (header.ssrc != referenceSsrc_) {
      current = FindReferenceHeader(data, length, next);
      if (current < 0) return;
      continue;
    }
    current = next + header.headerLength;
  }
  if (!atHeader && current + kPacketSize == length) {
    sink(context, data, current);
    return;
  }
  CarryRtp(data + current, length - current);
}

}  // namespace velmora::ts
