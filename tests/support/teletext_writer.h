// Fixture writer for EBU teletext: packets (EN 300 706) with their Hamming
// 8/4, Hamming 24/18 and odd parity, EN 300 472 PES data fields, and a
// table of pages (text with attributes, national option, row, timing) made
// into a timed sequence of data fields, with damage where asked, or into a
// transport stream for an independent decoder.
//
//   TtxPage page{.timeMs = 1000, .rows = {{22, BoxedRow("Hello")}}};
//   auto fields = TeletextFields({page});
#ifndef VELMORA_TESTS_SUPPORT_TELETEXT_WRITER_H
#define VELMORA_TESTS_SUPPORT_TELETEXT_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/ts_writer.h"

namespace velmora::testing {

// ---- Codes ----
uint8_t Hamming84Encode(int nibble);
// 18 data bits into three bytes, least significant first.
Bytes Hamming2418Encode(uint32_t data);
uint8_t WithOddParity(uint8_t code);
// An X/26 triplet: address 6 bits, mode 5, data 7.
uint32_t Triplet(int address, int mode, int data);

// ---- Packets (42 bytes in EN 300 706 order) ----
struct TtxHeaderBits {
  bool erase = true;  // C4
  bool newsflash = false;
  bool subtitle = true;  // C6
  bool suppressHeader = true;
  bool update = false;
  bool inhibitDisplay = false;  // C10
  bool serial = false;          // C11
  uint8_t option = 0;           // C12-C14 as 4*C12 + 2*C13 + C14
};
Bytes TeletextHeader(int magazine, int page, int subcode, const TtxHeaderBits& bits,
                     const std::string& text = "");
// cells: up to 40 7-bit codes, padded with spaces.
Bytes TeletextRow(int magazine, int row, const Bytes& cells);
// X/26, X/28, M/29: a designation code and 13 triplets (filled with
// termination markers).
Bytes TeletextTriplets(int magazine, int packet, int designationCode,
                       const std::vector<uint32_t>& triplets);

// ---- Rows ----
// Text as codes (bytes of the string taken as 7-bit codes).
Bytes Codes(const std::string& text);
// A subtitle row: colour, double height when asked, start box twice, the
// codes, end box twice.
Bytes BoxedRow(const Bytes& codes, uint8_t colour = 7, bool doubleHeight = false);
Bytes BoxedRow(const std::string& text, uint8_t colour = 7, bool doubleHeight = false);

// ---- PES data fields (EN 300 472) ----
// Packets as data units of unitId; stuffing units are added so that the
// PES packet fills whole transport packets (4.2); dataIdentifier first.
Bytes TeletextDataField(const std::vector<Bytes>& packets, uint8_t unitId = 0x03,
                        uint8_t dataIdentifier = 0x10);

// ---- A table of pages ----
struct TtxRowSpec {
  int row;
  Bytes cells;
};
struct TtxPage {
  int64_t timeMs = 0;  // when its data field is sent
  int magazine = 8;
  int page = 0x88;
  int subcode = 0;
  TtxHeaderBits bits;
  std::vector<TtxRowSpec> rows;
  std::vector<uint32_t> x26;  // triplets of X/26/0 (more are split over X/26/1...)
  int x28 = -1;               // X/28/0 designation code (7 bits)
  int x28Second = -1;         // its second G0 set (after ESC), with x28 only
  int m29 = -1;               // M/29/0 designation code
  // A time-filling header (page 0xFF) of the same magazine at the end of the
  // data field, so that the page ends there and not at the next page.
  bool terminate = true;
};
// One bit flip in the packet bytes of a page's data field (EN 300 706 order).
struct TtxDamage {
  int pageIndex;
  int packetIndex;  // 0 the header (or M/29 first when present)
  int byteIndex;    // 0-41
  uint8_t mask;
};
struct TtxField {
  int64_t timeMs;
  Bytes field;
};
std::vector<TtxField> TeletextFields(const std::vector<TtxPage>& pages,
                                     const std::vector<TtxDamage>& damage = {});

// The fields as PES (stream_id 0xBD, PTS = ptsBase + 90 * timeMs) in a
// transport stream with PAT, PMT (stream_type 0x06, a teletext descriptor)
// and a PCR on the teletext PID.
struct TtxStreamOptions {
  uint16_t pid = 0x101;
  int64_t ptsBase = 90000;
  std::vector<TeletextItem> announced = {{"eng", 2, 0, 0x88}};
  std::vector<size_t> withoutPts;  // fields whose PES carry no PTS (their PCR still comes)
};
Bytes TeletextTransportStream(const std::vector<TtxField>& fields,
                              const TtxStreamOptions& options = {});

}  // namespace velmora::testing

#endif
