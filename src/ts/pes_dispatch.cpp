#include "ts/pes_dispatch.h"

#include <cstring>

#include "es/ac3.h"
#include "es/adts.h"
#include "es/dts.h"
#include "es/eac3.h"
#include "es/latm.h"
#include "es/mpeg2_video.h"
#include "es/mpeg_audio.h"
#include "es/nal_scanner.h"
#include "ts/pes_header.h"
#include "ts/psi_tables.h"
#include "ts/ts_packet.h"

namespace velmora::ts {

namespace {

// Runs the analyser of the stream's type over buffer[start, end). Verdict:
// kOk = stop (the stream is analysed, or needs no more), anything else =
// continue.
Result Analyse(StreamRecord& stream, const uint8_t* buffer, int32_t start, int32_t end) {
  es::EsStreamState& es = stream.es;
  switch (stream.streamType) {
    case 0x01:
    case 0x02:
      return es::AnalyseMpeg2Video(buffer, start, end, es);
    case 0x1B:
    case 0x24:
      return es::ScanNalUnits(buffer, start, end, stream.streamType, es);
    case 0x11:
      return es::AnalyseLatm(buffer, start, end, es);
    case 0x03:
    case 0x04:
      es::AnalyseMpegAudio(buffer, start, end, es);
      break;
    case 0x0F:
      es::AnalyseAdts(buffer, start, end, es);
      break;
    case 0x81:
      es::AnalyseAc3(buffer, start, end, es);
      break;
    case 0x87:
      es::AnalyseEac3(buffer, start, end, es);
      break;
    case 0x82:
    case 0x85:
    case 0x86:
      es::AnalyseDts(buffer, start, end, es);
      break;
    default:
      return kOk;
  }
  return es.analysed ? kOk : kFail;
}

// A start packet: the previous PES payload first, then this packet's bytes,
// which begin the next payload unless the analyser has what it needs.
void StartPayload(StreamRecord& stream, const uint8_t* packet, int32_t start) {
  if (stream.pesFill > 0) {
    const int32_t fill = stream.pesFill;
    stream.pesFill = 0;
    if (Analyse(stream, stream.pesBuffer.get(), 0, fill) == kOk) return;
  }
  if (Analyse(stream, packet, start, kPacketSize) == kOk) return;
  if (stream.pesBuffer) {
    stream.pesFill = kPacketSize - start;
    std::memcpy(stream.pesBuffer.get(), packet + start, static_cast<size_t>(stream.pesFill));
  }
}

void ContinuePayload(StreamRecord& stream, const uint8_t* packet, int32_t start) {
  if (!stream.pesBuffer) return;
  const int32_t count = kPacketSize - start;
  if (stream.pesFill + count >= stream.pesCapacity) {
    stream.pesFill = 0;  // too long to hold: resume with the next packet
    return;
  }
  std::memcpy(stream.pesBuffer.get() + stream.pesFill, packet + start, static_cast<size_t>(count));
  stream.pesFill += count;
}

}  // namespace

void FlushPendingPayload(StreamRecord& stream) {
  if (stream.pesFill <= 0 || !stream.pesBuffer) return;
  const int32_t fill = stream.pesFill;
  stream.pesFill = 0;
  Analyse(stream, stream.pesBuffer.get(), 0, fill);
}

void DispatchPesPacket(const uint8_t* packet, StreamRecord& stream) {
  PesHeaderInfo info{};
  if (ReadPesHeader(packet, info) != kOk) return;
  const int32_t start = info.esOffset;
  if (!info.pesStart) {
    // A start packet without the 00 00 01 prefix is not a continuation.
    if (PayloadUnitStart(packet) || !stream.pesBuffer) return;
    if (ScramblingControl(packet) != 0) {
      stream.pesFill = 0;  // a scrambled payload would read as noise
      return;
    }
    ContinuePayload(stream, packet, start);
    return;
  }
  if (ScramblingControl(packet) != 0) return;  // scrambled packets are never analysed

  // A private stream named by its descriptor is listed, and analysed, under
  // the stream type of its format from its first readable PES on.
  if (stream.streamType == 0x06) {
    if (stream.privateType == 0) return;
    stream.streamType = stream.privateType;
    // AAC named by its descriptor comes in ADTS or in LATM/LOAS frames.
    if (stream.streamType == 0x0F && start + 1 < kPacketSize && packet[start] == 0x56 &&
        (packet[start + 1] & 0xE0) == 0xE0) {
      stream.streamType = 0x11;
    }
  }
  if (IsAccumulatingType(stream.streamType)) {
    StartPayload(stream, packet, start);
  } else {
    Analyse(stream, packet, start, kPacketSize);
  }
}

}  // namespace velmora::ts
