#include "ts/pes_dispatch.h"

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

// The PES the assembly completed, to the analyser; the buffer keeps its
// bytes until the assembly takes the next packet.
Result AnalyseAssembled(StreamRecord& stream) {
  const int32_t length = stream.pes.length;
  stream.pes.ClearDecoded();
  return Analyse(stream, stream.pes.payload.get(), 0, length);
}

// A private stream named by its descriptor is listed, and analysed, under
// the stream type of its format from its first readable PES on. False for a
// private stream of no known format.
bool TakePrivateType(StreamRecord& stream, const uint8_t* packet, int32_t start) {
  if (stream.streamType != 0x06) return true;
  if (stream.privateType == 0) return false;
  stream.streamType = stream.privateType;
  // AAC named by its descriptor comes in ADTS or in LATM/LOAS frames.
  if (stream.streamType == 0x0F && start + 1 < kPacketSize && packet[start] == 0x56 &&
      (packet[start + 1] & 0xE0) == 0xE0) {
    stream.streamType = 0x11;
  }
  return true;
}

}  // namespace

void FlushPendingPayload(StreamRecord& stream) {
  if (!stream.pes.payload || !IsAccumulatingType(stream.streamType)) return;
  if (FlushAtEnd(stream.pes) == kOk) AnalyseAssembled(stream);
}

void DispatchPesPacket(const uint8_t* packet, StreamRecord& stream) {
  PesHeaderInfo info{};
  const Result read = ReadPesHeader(packet, info);
  // Scrambled packets are never analysed: they would read as noise.
  const bool start = read == kOk && info.pesStart && ScramblingControl(packet) == 0;
  if (start && !TakePrivateType(stream, packet, info.esOffset)) return;
  if (!stream.pes.payload || !IsAccumulatingType(stream.streamType)) {
    // Collected nowhere: each start packet is analysed alone.
    if (start) Analyse(stream, packet, info.esOffset, kPacketSize);
    return;
  }
  const Result assembled = Assemble(packet, read, info, stream.pes, kAnalysisRules);
  if (!start) {
    // Its last byte, or a start the PID does not carry, ended the PES.
    if (assembled == kOk) AnalyseAssembled(stream);
    return;
  }
  if (assembled == kOk && stream.pes.heldLength != 0) {
    // This start ended the PES before it, which goes to the analyser first.
    if (AnalyseAssembled(stream) == kOk) return;
    Analyse(stream, packet, info.esOffset, kPacketSize);
    return;
  }
  // The start packet alone often holds what the analyser needs; then the
  // PES, when this packet holds all of it.
  if (Analyse(stream, packet, info.esOffset, kPacketSize) == kOk) return;
  if (assembled == kOk) AnalyseAssembled(stream);
}

}  // namespace velmora::ts
