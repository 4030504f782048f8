#include "ts/pes_assembly.h"

#include <cstring>
#include <new>

#include "ts/ts_packet.h"

namespace velmora::ts {

namespace {

void Abandon(PesAssembly& a) {
  a.overflowed = false;
  a.length = 0;
  a.expectedLength = 0;
  a.pts = 0;
  a.hasPts = false;
  a.started = false;
}

// The declared PES_packet_length ends the PES (ISO/IEC 13818-1 2.4.3.7):
// bytes the packets carry past it are not part of it, and the packets after
// it up to the next payload_unit_start find the assembly empty and are
// refused.
Result Completion(PesAssembly& a) {
  if (a.expectedLength == 0) return kFail;  // unbounded: ends at the next PES start
  if (a.expectedLength > a.length) return kFail;
  a.length = a.expectedLength;
  return kOk;
}

// A PES start ends the PES in payload. An unbounded one is complete, and so
// is a held-back start that held its whole declared length; one short of its
// declared length was cut (a lost packet the counters did not show, a
// damaged capture) and is dropped, keeping started.
bool EndedByStart(PesAssembly& a) {
  if (a.length == 0) return false;
  if (a.expectedLength == 0) return true;
  if (a.length >= a.expectedLength) {
    a.length = a.expectedLength;
    return true;
  }
  a.length = 0;
  a.expectedLength = 0;
  a.pts = 0;
  a.hasPts = false;
  return false;
}

}  // namespace

bool PesAssembly::Allocate(int32_t bytes) {
  payload.reset(bytes > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(bytes)] : nullptr);
  capacity = payload ? bytes : 0;
  return payload != nullptr;
}

void PesAssembly::Release() {
  payload.reset();
  capacity = 0;
  heldLength = 0;
  started = false;
  Abandon(*this);
}

void PesAssembly::ClearDecoded() {
  length = 0;
  expectedLength = 0;
  pts = 0;
  hasPts = false;
}

Result Assemble(const uint8_t* packet, PesAssembly& a, const PesRules& rules) {
  PesHeaderInfo header{};
  const Result read = ReadPesHeader(packet, header);
  return Assemble(packet, read, header, a, rules);
}

Result Assemble(const uint8_t* packet, Result headerRead, const PesHeaderInfo& header,
                PesAssembly& a, const PesRules& rules) {
  // A start that ended the previous PES packet becomes the current one.
  if (a.heldLength != 0) {
    std::memcpy(a.payload.get(), a.held, static_cast<size_t>(a.heldLength));
    a.length = a.heldLength;
    a.pts = a.heldPts;
    a.expectedLength = a.heldExpectedLength;
    a.hasPts = a.heldHasPts;
    a.heldLength = 0;
  }

  if (headerRead != kOk) {
    // A start the subtitle stream does not carry (a padding PES, stream_id
    // 0xBE) still ends the PES before it; its own packets find the assembly
    // empty.
    if (PayloadUnitStart(packet) && HasPayload(packet) && EndedByStart(a)) return kOk;
    return kFail;
  }
  if (header.esOffset >= kPacketSize || header.esOffset < 0) return kFail;
  const int32_t n = kPacketSize - header.esOffset;
  const uint8_t* bytes = packet + header.esOffset;
  const uint8_t cc = ContinuityCounter(packet);
  if (rules.scrambledBreaks && ScramblingControl(packet) != 0) {
    a.lastContinuity = cc;
    Abandon(a);
    return kFail;
  }

  if (header.pesStart) {
    if (!a.started) {
      if (rules.firstStartNeedsPts && !header.hasPts) return kFail;
      a.started = true;
    }
    a.overflowed = false;
    a.lastContinuity = cc;
    if (EndedByStart(a)) {
      std::memcpy(a.held, bytes, static_cast<size_t>(n));
      a.heldLength = n;
      a.heldPts = header.hasPts ? header.pts : 0;
      a.heldHasPts = header.hasPts;
      a.heldExpectedLength = header.esLength;
      return kOk;
    }
    if (header.esLength != 0) a.expectedLength = header.esLength;
    std::memcpy(a.payload.get(), bytes, static_cast<size_t>(n));
    a.length = n;
    a.pts = header.hasPts ? header.pts : 0;
    a.hasPts = header.hasPts;
    return Completion(a);
  }

  if (!a.started || (a.length == 0 && !a.overflowed)) return kFail;
  if (cc == a.lastContinuity) return kFail;  // a repeated packet
  const int d = static_cast<int>(cc) - static_cast<int>(a.lastContinuity);
  a.lastContinuity = cc;
  if ((d != 1 && d != -15) || header.discontinuity) {
    Abandon(a);
    return kFail;
  }
  if (a.length + n > a.capacity) {
    if (rules.overflowKeepsTail) {
      a.length = 0;
      a.overflowed = true;
      return kFail;
    }
    Abandon(a);
    return kFail;
  }
  std::memcpy(a.payload.get() + a.length, bytes, static_cast<size_t>(n));
  a.length += n;
  return Completion(a);
}

Result FlushAtEnd(PesAssembly& a) {
  if (a.heldLength != 0) {
    std::memcpy(a.payload.get(), a.held, static_cast<size_t>(a.heldLength));
    a.length = a.heldLength;
    a.pts = a.heldPts;
    a.expectedLength = a.heldExpectedLength;
    a.hasPts = a.heldHasPts;
    a.heldLength = 0;
  }
  if (a.length > 0 && (a.expectedLength == 0 || a.length >= a.expectedLength)) {
    if (a.expectedLength != 0) a.length = a.expectedLength;
    return kOk;
  }
  a.ClearDecoded();
  return kFail;
}

}  // namespace velmora::ts
