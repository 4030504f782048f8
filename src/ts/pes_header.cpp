/*
 * Finds where the elementary stream bytes begin in one transport packet and, where a PES starts,
 * reads its length and time stamps. The adaptation field is passed first, since its length decides
 * where the payload lies. Packets that start no PES still answer kOk, with pesStart false.
 */
#include "ts/pes_header.h"

#include <algorithm>

#include "ts/byte_reader.h"
#include "ts/ts_packet.h"

namespace velmora::ts {

namespace {

constexpr int32_t kMaxAdaptationLength = 183;
constexpr int32_t kMaxHeaderDataLength = 178;

// stream_ids whose PES packets have no optional header (2.4.3.7).
bool IsRefusedStreamId(uint8_t id) {
  switch (id) {
    case 0xBC:  // program_stream_map
    case 0xBE:  // padding_stream
    case 0xBF:  // private_stream_2
    case 0xF0:  // ECM
    case 0xF1:  // EMM
    case 0xF2:  // DSMCC_stream
    case 0xF8:  // ITU-T H.222.1 type E
    case 0xFF:  // program_stream_directory
      return true;
    default:
      return false;
  }
}

int64_t ReadTimestampAt(ByteReader& r, int32_t at) {
  const uint8_t bytes[5] = {r.U8(at), r.U8(at + 1), r.U8(at + 2), r.U8(at + 3), r.U8(at + 4)};
  return ReadTimestamp(bytes);
}

}  // namespace

Result ReadPesHeader(const uint8_t* packet, PesHeaderInfo& info) {
  int32_t payload = 4;
  if (HasAdaptationField(packet)) {
    const int32_t length = packet[4];
    if (length > kMaxAdaptationLength) return kFail;
    // With length 0 there is no flags byte: packet[5] is already payload.
    if (length > 0) info.discontinuity = (packet[5] & 0x80) != 0;
    payload = 5 + length;
  }
  if (!HasPayload(packet)) return kFail;

  ByteReader r(packet + payload, kPacketSize - payload);
  // packet_start_code_prefix(24) stream_id(8) PES_packet_length(16)
  // '10' flags(6) | PTS_DTS_flags(2) flags(6) | PES_header_data_length(8)
  const bool prefix = r.U8(0) == 0x00 && r.U8(1) == 0x00 && r.U8(2) == 0x01;
  if (!PayloadUnitStart(packet) || !prefix) {
    info.pesStart = false;
    info.esOffset = payload;
    return kOk;
  }
  // Set before the refusals below, so pesStart counts only together with kOk.
  info.pesStart = true;
  if (IsRefusedStreamId(r.U8(3))) return kFail;
  const int32_t headerDataLength = r.U8(8);
  if (headerDataLength > kMaxHeaderDataLength) return kFail;

  // A header that reaches past the packet leaves no ES bytes in it.
  info.esOffset = std::min(payload + 9 + headerDataLength, kPacketSize);
  const int32_t packetLength = r.U16(4);
  // PES_packet_length counts the bytes after itself, so 3 fixed bytes and the header data come
  // off: 2000 with 5 leaves 1992.
  info.esLength =
      packetLength == 0 ? 0 : static_cast<uint16_t>(packetLength - 3 - headerDataLength);
  const int32_t ptsDtsFlags = r.U8(7) >> 6;
  if (ptsDtsFlags >= 2) {
    info.hasPts = true;
    info.pts = ReadTimestampAt(r, 9);
    info.dts = info.pts;
    if (ptsDtsFlags == 3) {
      info.hasDts = true;
      info.dts = ReadTimestampAt(r, 14);
    }
  }
  return kOk;
}

// The value lies in groups of 3, 8, 7, 8 and 7 bits: 21 00 05 BF 21 gives 65536 + 24448 + 16 =
// 90000, one second.
int64_t ReadTimestamp(const uint8_t* b) {
  return (static_cast<int64_t>((b[0] >> 1) & 7) << 30) | (static_cast<int64_t>(b[1]) << 22) |
         (static_cast<int64_t>(b[2] >> 1) << 15) | (static_cast<int64_t>(b[3]) << 7) | (b[4] >> 1);
}

}  // namespace velmora::ts
