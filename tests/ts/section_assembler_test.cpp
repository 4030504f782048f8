// Section reassembly from packets: splits, tails, drops and the size limit.
#include "ts/section_assembler.h"

#include <gtest/gtest.h>

#include <string>

#include "parser_fixture.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// Feeds packets and records every section delivered.
struct Sink {
  // Owned copies in delivery order, added up over successive Feed calls.
  std::vector<Bytes> sections;
  void Feed(SectionAssembler& assembler, const Bytes& packets) {
    for (size_t p = 0; p + 188 <= packets.size(); p += 188) {
      // An exact 188-byte copy, so a read past the packet shows.
      const Bytes packet(packets.begin() + static_cast<long>(p),
                         packets.begin() + static_cast<long>(p + 188));
      assembler.Feed(packet.data(),
                     [this](const uint8_t* s, int32_t n) { sections.emplace_back(s, s + n); });
    }
  }
};

Bytes SamplePat() { return MakePat(7, {{0, 0x10}, {1, 0x100}, {2, 0x200}}); }

// The cuts run from 1 to size - 1, so the packet boundary falls at another byte each time. Cuts 1
// and 2 end the first packet before section_length is whole, so the assembler has to hold a
// section whose length it cannot know yet.
TEST(SectionAssemblerTest, SplitAtEverySectionOffset) {
  Bytes pmt = MakePmt(1, 0x101, {{0x02, 0x101, LanguageDescriptor("eng")}, {0x03, 0x102, {}}});
  for (int cut = 1; cut < static_cast<int>(pmt.size()); ++cut) {
    SCOPED_TRACE(cut);
    SectionAssembler assembler(TableKind::kPmt);
    Sink sink;
    uint8_t cc = 0;
    sink.Feed(assembler, SectionPackets(0x100, pmt, cc, {cut}));
    ASSERT_EQ(sink.sections.size(), 1u);
    EXPECT_EQ(sink.sections[0], pmt);
  }
}

TEST(SectionAssemblerTest, SectionAcrossThreePackets) {
  std::vector<PmtStream> streams;
  for (int i = 0; i < 40; ++i) {
    streams.push_back({0x06, static_cast<uint16_t>(0x200 + i), LanguageDescriptor("abc")});
  }
  const Bytes pmt = MakePmt(3, 0x200, streams);
  // Two packets carry at most 367 section bytes, 183 after the pointer_field and 184 in the
  // continuation, so this size needs a third.
  ASSERT_GT(pmt.size(), 368u);
  SectionAssembler assembler(TableKind::kPmt);
  Sink sink;
  uint8_t cc = 0;
  sink.Feed(assembler, SectionPackets(0x100, pmt, cc));
  ASSERT_EQ(sink.sections.size(), 1u);
  EXPECT_EQ(sink.sections[0], pmt);
}

TEST(SectionAssemblerTest, TailCompletesSectionAndNextStartsInSamePacket) {
  const Bytes first = MakePmt(1, 0x101, {{0x02, 0x101, {}}});
  const Bytes second = MakePmt(2, 0x201, {{0x03, 0x202, {}}});
  uint8_t cc = 0;
  // The first section cut after 10 bytes; the rest is the tail before the second.
  Bytes packets = SectionPackets(0x100, Bytes(first.begin(), first.end()), cc, {10});
  // first is 21 bytes, so SectionPackets made two packets and moved cc to 2. With the second one
  // cut off, the counter jumps from 0 to 2 in the stream, and the section must still complete.
  packets.resize(188);  // keep only the first packet
  const Bytes tail(first.begin() + 10, first.end());
  // The pointer_field is 11 here, the 21 bytes of first less the 10 already sent. One packet
  // therefore has to deliver two sections, the completed one first.
  Append(packets, SectionPackets(0x100, second, cc, {}, tail));
  SectionAssembler assembler(TableKind::kPmt);
  Sink sink;
  sink.Feed(assembler, packets);
  ASSERT_EQ(sink.sections.size(), 2u);
  EXPECT_EQ(sink.sections[0], first);
  EXPECT_EQ(sink.sections[1], second);
}

TEST(SectionAssemblerTest, PointerZeroDropsThePartialSection) {
  // 40 stream entries of 5 bytes plus 16 make 216 bytes; the first packet takes 183 and leaves 33
  // missing.
  const Bytes big = MakePmt(1, 0x101, std::vector<PmtStream>(40, PmtStream{0x02, 0x101, {}}));
  const Bytes small = MakePmt(2, 0x201, {});
  uint8_t cc = 0;
  Bytes packets = SectionPackets(0x100, big, cc);
  packets.resize(188);  // the big section never finishes
  // small starts a payload unit without a tail, so its pointer_field is 0 and nothing of big can
  // follow.
  Append(packets, SectionPackets(0x100, small, cc));
  SectionAssembler assembler(TableKind::kPmt);
  Sink sink;
  sink.Feed(assembler, packets);
  ASSERT_EQ(sink.sections.size(), 1u);
  EXPECT_EQ(sink.sections[0], small);
}

TEST(SectionAssemblerTest, ShortTailDropsTheSection) {
  const Bytes big = MakePmt(1, 0x101, std::vector<PmtStream>(40, PmtStream{0x02, 0x101, {}}));
  const Bytes small = MakePmt(2, 0x201, {});
  uint8_t cc = 0;
  Bytes packets = SectionPackets(0x100, big, cc);
  packets.resize(188);
  const Bytes shortTail(big.begin() + 183, big.begin() + 190);  // not the whole rest
  // The pointer_field is 7 while 33 bytes of big are missing. Filling big from beyond the pointer
  // would swallow small, so big has to go and small has to start where the pointer says.
  Append(packets, SectionPackets(0x100, small, cc, {}, shortTail));
  SectionAssembler assembler(TableKind::kPmt);
  Sink sink;
  sink.Feed(assembler, packets);
  ASSERT_EQ(sink.sections.size(), 1u);
  EXPECT_EQ(sink.sections[0], small);
}

TEST(SectionAssemblerTest, ContinuationWithoutStartIsIgnored) {
  const Bytes pat = SamplePat();
  uint8_t cc = 0;
  // The cut leaves the last 19 of 24 bytes to a second packet without payload_unit_start, the only
  // one that is fed.
  Bytes packets = SectionPackets(0x00, pat, cc, {5});
  packets.erase(packets.begin(), packets.begin() + 188);  // lose the start
  SectionAssembler assembler(TableKind::kPat);
  Sink sink;
  sink.Feed(assembler, packets);
  EXPECT_TRUE(sink.sections.empty());
  EXPECT_FALSE(assembler.complete());
}

// A section_length above what the buffer holds: dropped, nothing written
// past it, and the next section is read.
TEST(SectionAssemblerTest, OverlongSectionIsDropped) {
  for (TableKind kind : {TableKind::kPat, TableKind::kPmt, TableKind::kSdt}) {
    const int header = SectionHeaderLength(kind);
    const uint8_t tableId =
        kind == TableKind::kPat ? 0x00 : (kind == TableKind::kPmt ? 0x02 : 0x42);
    // Exactly the largest body accepted, and one byte more.
    for (int extra : {0, 1}) {
      SCOPED_TRACE(header * 10 + extra);
      // The whole section comes to kSectionDataSize + header + extra bytes, so the limit counts
      // what follows the kind's header, not the whole section.
      const int body = kSectionDataSize + header - 8 - 4 + extra;  // MakeSection adds 8 + CRC
      const Bytes section = MakeSection(tableId, 1, Bytes(static_cast<size_t>(body), 0xFF));
      const Bytes next = MakePat(9, {{1, 0x100}});
      Bytes nextSection = next;
      // MakePat writes table_id 0, which the other kinds need replaced. The CRC_32 covers this
      // byte, so it is computed again over all but the last four bytes.
      nextSection[0] = tableId;
      const uint32_t crc =
          Crc32(std::span<const uint8_t>(nextSection.data(), nextSection.size() - 4));
      for (int k = 0; k < 4; ++k)
        nextSection[nextSection.size() - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
      uint8_t cc = 0;
      Bytes packets = SectionPackets(0x20, section, cc);
      Append(packets, SectionPackets(0x20, nextSection, cc));
      SectionAssembler assembler(kind);
      Sink sink;
      sink.Feed(assembler, packets);
      if (extra == 0) {
        // At least one, because a kPmt assembler goes on to deliver nextSection, while a kind that
        // counts sections may already be complete.
        ASSERT_GE(sink.sections.size(), 1u);
        EXPECT_EQ(sink.sections[0], section);
      } else {
        ASSERT_GE(sink.sections.size(), 1u);
        // The oversized section leaves no trace: the first one delivered is already its successor.
        EXPECT_EQ(sink.sections[0], nextSection);
      }
    }
  }
}

TEST(SectionAssemblerTest, CompleteAfterLastSectionNumber) {
  SectionAssembler assembler(TableKind::kPat);
  Sink sink;
  uint8_t cc = 0;
  SectionOptions first;
  first.lastSectionNumber = 1;
  SectionOptions second = first;
  second.sectionNumber = 1;
  sink.Feed(assembler, SectionPackets(0, MakePat(1, {{1, 0x100}}, first), cc));
  EXPECT_FALSE(assembler.complete());
  sink.Feed(assembler, SectionPackets(0, MakePat(1, {{2, 0x200}}, second), cc));
  EXPECT_TRUE(assembler.complete());
  // On its own this is section 0 of a one-section table, but the assembler is complete, so the
  // count stays at 2.
  sink.Feed(assembler, SectionPackets(0, MakePat(1, {{3, 0x300}}), cc));
  EXPECT_EQ(sink.sections.size(), 2u);
}

// Several programs may share one PMT PID, each with a section numbered 0 of 0, so the section
// numbers cannot tell when the PID has been read whole.
TEST(SectionAssemblerTest, PmtKindIsNotCompletedByCounting) {
  SectionAssembler assembler(TableKind::kPmt);
  Sink sink;
  uint8_t cc = 0;
  sink.Feed(assembler, SectionPackets(0x100, MakePmt(1, 0x101, {}), cc));
  EXPECT_EQ(sink.sections.size(), 1u);
  EXPECT_FALSE(assembler.complete());
}

struct TableIdCase {
  std::string description;
  TableKind kind;
  uint8_t tableId;
  bool accepted;
};

// 0x46 is the SDT of another transport stream and must be refused. The kPmt row uses a table_id
// that is not a PMT's, and it must be taken all the same.
const TableIdCase kTableIdCases[] = {
    {"PatAcceptsZero", TableKind::kPat, 0x00, true},
    {"PatRefusesOther", TableKind::kPat, 0x02, false},
    {"SdtAcceptsActual", TableKind::kSdt, 0x42, true},
    {"SdtRefusesOther", TableKind::kSdt, 0x46, false},
    {"PmtTakesAny", TableKind::kPmt, 0x7F, true},
};

class TableIdTest : public ::testing::TestWithParam<TableIdCase> {};

TEST_P(TableIdTest, ChecksTableId) {
  const TableIdCase& c = GetParam();
  SectionAssembler assembler(c.kind);
  Sink sink;
  uint8_t cc = 0;
  sink.Feed(assembler, SectionPackets(0x20, MakeSection(c.tableId, 1, Bytes(20, 0)), cc));
  EXPECT_EQ(sink.sections.size(), c.accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TableIdTest, ::testing::ValuesIn(kTableIdCases), ByDescription());

TEST(SectionAssemblerTest, PacketsWithoutPayloadAreIgnored) {
  SectionAssembler assembler(TableKind::kPat);
  Sink sink;
  PacketOptions options;
  options.payloadUnitStart = true;
  options.adaptationOnly = true;
  sink.Feed(assembler, MakePacket(0, 0, {}, options));
  options.adaptationOnly = false;
  // Header, length byte and these 183 bytes fill the packet, so the pointer_field announced by
  // payloadUnitStart would lie at offset 188, past the copy that Sink makes.
  options.adaptationLength = 183;  // payload flag set, but no payload byte
  sink.Feed(assembler, MakePacket(0, 1, {}, options));
  EXPECT_TRUE(sink.sections.empty());
}

}  // namespace
}  // namespace velmora::ts::testing
