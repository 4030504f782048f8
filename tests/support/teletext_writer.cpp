/*
 * Builds teletext test data in layers. Nibbles, triplets and characters are error-coded into
 * 42-byte packets, TeletextDataField wraps those packets as 46-byte data units, and
 * TeletextTransportStream carries the resulting fields as PES. TeletextFields drives the first two
 * layers from a table of pages and applies damage between them, after the coding and before the
 * bit reversal. Packets therefore stay in EN 300 706 bit order until TeletextDataField writes them
 * out.
 */
#include "support/teletext_writer.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace velmora::testing {
namespace {

// Teletext sends the least significant bit first and a PES data unit the most significant, so each
// packet byte is mirrored: 0x15 becomes 0xA8.
uint8_t Reverse(uint8_t byte) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) out = static_cast<uint8_t>(out | ((byte >> i) & 1) << (7 - i));
  return out;
}

// Magazine 8 is coded as 0, and the low bit of the packet number shares the first byte. Magazine
// 8, packet 29 gives the nibbles 8 and 14.
Bytes Address(int magazine, int packet) {
  const int m = magazine & 7;
  return {Hamming84Encode(m | (packet & 1) << 3), Hamming84Encode((packet >> 1) & 0xF)};
}

}  // namespace

// Data bits sit at the odd bit positions with a parity bit below each. Bits of nibble above the
// low four are ignored. Nibble 0 gives 0x15 and nibble 1 gives 0x02.
uint8_t Hamming84Encode(int nibble) {
  const int d1 = nibble & 1, d2 = (nibble >> 1) & 1, d3 = (nibble >> 2) & 1, d4 = (nibble >> 3) & 1;
  const int p1 = 1 ^ d1 ^ d3 ^ d4;
  const int p2 = 1 ^ d1 ^ d2 ^ d4;
  const int p3 = 1 ^ d1 ^ d2 ^ d3;
  const int p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return static_cast<uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 |
                              d4 << 7);
}

Bytes Hamming2418Encode(uint32_t data) {
  uint32_t word = 0;
  int bit = 0;
  // Positions count from 1, and the powers of two (1, 2, 4, 8, 16) are kept for the test bits,
  // which leaves exactly 18 places for data.
  for (int position = 1; position <= 23; ++position) {
    if (std::has_single_bit(static_cast<unsigned>(position))) continue;  // test bits
    word |= ((data >> bit++) & 1u) << (position - 1);
  }
  // Test bit n covers the positions whose number has bit n set. Each group holds one test
  // position, its own, so setting one cannot disturb another group.
  for (int test = 0; test < 5; ++test) {
    int parity = 0;
    for (int position = 1; position <= 23; ++position) {
      if ((position >> test) & 1) parity ^= static_cast<int>((word >> (position - 1)) & 1);
    }
    if (parity == 0) word |= 1u << ((1 << test) - 1);  // make the group odd
  }
  // The last bit makes the whole word odd, so it must follow the test bits. Data 0 sets all five
  // of them, already an odd count, and gives 8B 80 00.
  if ((std::popcount(word) & 1) == 0) word |= 1u << 23;
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
          static_cast<uint8_t>(word >> 16)};
}

uint8_t WithOddParity(uint8_t code) {
  code &= 0x7F;
  return (std::popcount(static_cast<unsigned>(code)) & 1) ? code
                                                          : static_cast<uint8_t>(code | 0x80);
}

uint32_t Triplet(int address, int mode, int data) {
  return static_cast<uint32_t>((address & 0x3F) | (mode & 0x1F) << 6 | (data & 0x7F) << 11);
}

Bytes TeletextHeader(int magazine, int page, int subcode, const TtxHeaderBits& bits,
                     const std::string& text) {
  Bytes packet = Address(magazine, 0);
  // The bits of option go in mirrored, because C12 is its highest bit but is sent first: option 1
  // (C14) sets the value 8 in the last nibble.
  const int nibbles[8] = {
      page & 0xF,
      (page >> 4) & 0xF,
      subcode & 0xF,
      ((subcode >> 4) & 0x7) | (bits.erase ? 8 : 0),
      (subcode >> 7) & 0xF,
      ((subcode >> 11) & 0x3) | (bits.newsflash ? 4 : 0) | (bits.subtitle ? 8 : 0),
      (bits.suppressHeader ? 1 : 0) | (bits.update ? 2 : 0) | (bits.inhibitDisplay ? 8 : 0),
      (bits.serial ? 1 : 0) | ((bits.option >> 2) & 1) << 1 | ((bits.option >> 1) & 1) << 2 |
          (bits.option & 1) << 3,
  };
  for (int nibble : nibbles) packet.push_back(Hamming84Encode(nibble));
  // Two address bytes, eight nibbles and 32 characters make the 42 bytes. Longer text is cut here
  // without an exception, unlike cells in TeletextRow.
  for (size_t i = 0; i < 32; ++i)
    packet.push_back(WithOddParity(i < text.size() ? static_cast<uint8_t>(text[i]) : ' '));
  return packet;
}

Bytes TeletextRow(int magazine, int row, const Bytes& cells) {
  if (cells.size() > 40) throw std::invalid_argument("a teletext row holds 40 cells");
  Bytes packet = Address(magazine, row);
  for (size_t i = 0; i < 40; ++i)
    packet.push_back(WithOddParity(i < cells.size() ? cells[i] : ' '));
  return packet;
}

Bytes TeletextTriplets(int magazine, int packet, int designationCode,
                       const std::vector<uint32_t>& triplets) {
  if (triplets.size() > 13) throw std::invalid_argument("a packet holds 13 triplets");
  Bytes bytes = Address(magazine, packet);
  bytes.push_back(Hamming84Encode(designationCode));
  // All 13 slots are written whatever the input, so the packet has its 42 bytes: 2 address, 1
  // designation and 39 of triplets.
  for (size_t i = 0; i < 13; ++i) {
    Append(bytes, Hamming2418Encode(i < triplets.size() ? triplets[i] : Triplet(63, 0x1F, 0)));
  }
  return bytes;
}

Bytes Codes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The control codes take five cells, or six with double height, so a row that TeletextRow will
// accept has at most 35 or 34 codes.
Bytes BoxedRow(const Bytes& codes, uint8_t colour, bool doubleHeight) {
  Bytes row{colour};
  if (doubleHeight) row.push_back(0x0D);
  row.push_back(0x0B);
  row.push_back(0x0B);
  Append(row, codes);
  row.push_back(0x0A);
  row.push_back(0x0A);
  return row;
}

Bytes BoxedRow(const std::string& text, uint8_t colour, bool doubleHeight) {
  return BoxedRow(Codes(text), colour, doubleHeight);
}

Bytes TeletextDataField(const std::vector<Bytes>& packets, uint8_t unitId, uint8_t dataIdentifier) {
  Bytes field{dataIdentifier};
  // With a 45-byte PES header, 1 + 46 * units fills whole transport packets
  // when units is 3 more than a multiple of 4.
  size_t units = packets.size();
  while (units % 4 != 3) ++units;
  // An empty packet list still gives three stuffing units, a field of 139 bytes.
  for (size_t i = 0; i < units; ++i) {
    if (i >= packets.size()) {
      field.push_back(0xFF);  // stuffing
      field.push_back(44);
      field.insert(field.end(), 44, 0xFF);
      continue;
    }
    if (packets[i].size() != 42) throw std::invalid_argument("a teletext packet is 42 bytes");
    field.push_back(unitId);
    field.push_back(44);
    field.push_back(0xC0 | 0x20 | 7);  // reserved, field parity, line offset
    // Written directly in transmission order, unlike the packet bytes below, which go through
    // Reverse.
    field.push_back(0xE4);             // framing code
    for (uint8_t byte : packets[i]) field.push_back(Reverse(byte));
  }
  return field;
}

std::vector<TtxField> TeletextFields(const std::vector<TtxPage>& pages,
                                     const std::vector<TtxDamage>& damage) {
  std::vector<TtxField> fields;
  for (size_t index = 0; index < pages.size(); ++index) {
    const TtxPage& page = pages[index];
    std::vector<Bytes> packets;
    if (page.m29 >= 0) {
      packets.push_back(
          TeletextTriplets(page.magazine, 29, 0, {static_cast<uint32_t>(page.m29 & 0x7F) << 7}));
    }
    packets.push_back(TeletextHeader(page.magazine, page.page, page.subcode, page.bits));
    if (page.x28 >= 0) {
      // triplet 1: page function 4, page coding 3, G0/G2 designation 7,
      // second G0 set's low 4 bits; triplet 2 bits 1-3 its high 3 bits
      const uint32_t second =
          page.x28Second >= 0 ? static_cast<uint32_t>(page.x28Second & 0x7F) : 0;
      packets.push_back(TeletextTriplets(
          page.magazine, 28, 0,
          {static_cast<uint32_t>(page.x28 & 0x7F) << 7 | (second & 0xF) << 14, second >> 4}));
    }
    // 27 triplets become packets of 13, 13 and 1 with designation codes 0, 1 and 2. The code is a
    // single nibble, so 16 packets, or 208 triplets, is the most that can be numbered distinctly.
    for (size_t first = 0, d = 0; first < page.x26.size(); first += 13, ++d) {
      const size_t last = std::min(page.x26.size(), first + 13);
      packets.push_back(
          TeletextTriplets(page.magazine, 26, static_cast<int>(d),
                           std::vector<uint32_t>(page.x26.begin() + static_cast<long>(first),
                                                 page.x26.begin() + static_cast<long>(last))));
    }
    for (const TtxRowSpec& row : page.rows)
      packets.push_back(TeletextRow(page.magazine, row.row, row.cells));
    if (page.terminate) {
      TtxHeaderBits filler;
      filler.erase = false;
      filler.subtitle = false;
      filler.serial = page.bits.serial;
      packets.push_back(TeletextHeader(page.magazine, 0xFF, 0x3F7F, filler));
    }
    // Damage comes last so that parity is not recomputed over it. Indexes count the packets as
    // built above, including the closing header, and at() throws when one is out of range. Hits
    // naming no existing page have no effect.
    for (const TtxDamage& hit : damage) {
      if (hit.pageIndex != static_cast<int>(index)) continue;
      packets.at(static_cast<size_t>(hit.packetIndex)).at(static_cast<size_t>(hit.byteIndex)) ^=
          hit.mask;
    }
    fields.push_back({page.timeMs, TeletextDataField(packets)});
  }
  return fields;
}

Bytes TeletextTransportStream(const std::vector<TtxField>& fields,
                              const TtxStreamOptions& options) {
  // Each PID needs its own continuity counter, and the counters live outside the lambda so that
  // repeated tables continue the count.
  uint8_t patCc = 0, pmtCc = 0, cc = 0;
  Bytes stream;
  const auto tables = [&] {
    Append(stream, SectionPackets(0, MakePat(1, {{1, 0x100}}), patCc));
    Append(stream,
           SectionPackets(0x100,
                          MakePmt(1, options.pid,
                                  {{0x06, options.pid, TeletextDescriptor(options.announced)}}),
                          pmtCc));
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    // Tables precede fields 0, 8, 16 and so on. With no fields the stream is empty.
    if (i % 8 == 0) tables();
    const int64_t pts = options.ptsBase + 90 * fields[i].timeMs;
    PesOptions pes;
    pes.streamId = 0xBD;
    const bool stamped = std::find(options.withoutPts.begin(), options.withoutPts.end(), i) ==
                         options.withoutPts.end();
    pes.pts = stamped ? pts : -1;
    // Nine fixed bytes plus 36 of header data make the 45-byte header TeletextDataField counts on.
    // Without a PTS, stuffing takes over its five bytes.
    pes.headerStuffing = 36 - (stamped ? 5 : 0);
    PacketOptions first;
    first.payloadUnitStart = true;
    // The clock runs 100 ms (9000 ticks of 90 kHz) behind the PTS. With ptsBase 90000 and timeMs
    // 1000 the PTS is 180000 and the PCR 171000. A negative result would mean no PCR to
    // MakePacket.
    first.pcr = pts - 9000;
    Append(stream, PesPackets(options.pid, MakePes(fields[i].field, pes), cc, first));
  }
  return stream;
}

}  // namespace velmora::testing
