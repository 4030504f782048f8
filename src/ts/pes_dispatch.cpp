#include "ts/pes_dispatch.h"

#include <cstring>

#include "es/ac3.h"
#include "es/adts.h"
#include "es/latm.h"
#include "es/mpeg2_video.h"
#include "es/mpeg_audio.h"
#include "es/nal_scanner.h"
#include "ts/pes_header.h"
#include "ts/psi_tables.h"
#include "ts/ts_packet.h"

namespace velmora::ts {

namespace {

// Verdict of an accumulating analyser: kOk = stop, anything else = continue.
Result AnalyseAccumulating(StreamRecord& stream, const uint8_t* buffer, int32_t start,
                           int32_t end) {
  switch (stream.streamType) {
    case 0x01:
    case 0x02:
      return es::AnalyseMpeg2Video(buffer, start, end, stream.es);
    case 0x1B:
    case 0x24:
      return es::ScanNalUnits(buffer, start, end, stream.streamType, stream.es);
    case 0x11:
      return es::AnalyseLatm(buffer, start, end, stream.es);
    default:
      return kOk;
  }
}

// A start packet: the previous PES payload first, then this packet's bytes,
// which begin the next payload unless the analyser has what it needs.
void StartPayload(StreamRecord& stream, const uint8_t* packet, int32_t start) {
  if (stream.pesFill > 0) {
    const int32_t fill = stream.pesFill;
    stream.pesFill = 0;
    if (AnalyseAccumulating(stream, stream.pesBuffer.get(), 0, fill) == kOk) return;
  }
  if (AnalyseAccumulating(stream, packet, start, kPacketSize) == kOk) return;
  if (stream.pesBuffer) {
    stream.pesFill = kPacketSize - start;
    std::memcpy(stream.pesBuffer.get(), packet + start, static_cast<size_t>(stream.pesFill));
  }
}

void ContinuePayload(StreamRecord& stream, const uint8_t* packet, int32_t start) {
  if (!stream.pesBuffer) return;
  const int32_t count = kPacketSize - start;
  if (stream.pesFill + count >= kPesBufferSize) {
    stream.pesFill = 0;  // too long to hold: resume with the next packet
    return;
  }
  std::memcpy(stream.pesBuffer.get() + stream.pesFill, packet + start, static_cast<size_t>(count));
  stream.pesFill += count;
}

}  // namespace

void FlushPendingPayload(StreamRecord& stream) {
  if (stream.pesFill <= 0 || !stream.pesBuffer || !IsAccumulatingType(stream.streamType)) return;
  const int32_t fill = stream.pesFill;
  stream.pesFill = 0;
  AnalyseAccumulating(stream, stream.pesBuffer.get(), 0, fill);
}

void DispatchPesPacket(const uint8_t* packet, StreamRecord& stream) {
  PesHeaderInfo info{};
  if (ReadPesHeader(packet, info) != kOk) return;
  const int32_t start = info.esOffset;
  if (!info.pesStart) {
    // A start packet without the 00 00 01 prefix is not a continuation.
    if (!PayloadUnitStart(packet) && IsAccumulatingType(stream.streamType)) {
      ContinuePayload(stream, packet, start);
    }
    return;
  }
  if (ScramblingControl(packet) != 0) return;  // scrambled packets are never analysed

  switch (stream.streamType) {
    case 0x03:
    case 0x04:
      es::AnalyseMpegAudio(packet, start, kPacketSize, stream.es);
      break;
    case 0x0F:
      es::AnalyseAdts(packet, start, kPacketSize, stream.es);
      break;
    case 0x06:
      if (stream.privateType != 0x81) break;
      stream.streamType = 0x81;
      es::AnalyseAc3(packet, start, kPacketSize, stream.es);
      break;
    case 0x81:
      es::AnalyseAc3(packet, start, kPacketSize, stream.es);
      break;
    default:
      if (IsAccumulatingType(stream.streamType)) StartPayload(stream, packet, start);
      break;
  }
}

}  // namespace velmora::ts
