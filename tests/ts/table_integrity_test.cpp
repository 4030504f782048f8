// CRC_32 on the PAT, PMT and SDT: damaged sections are refused, a majority of
// damaged copies repairs a table, and a table that never passes is taken as
// first read at the end of the probe, marked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "parser_fixture.h"
#include "ts/crc32.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// Flips one bit of a section byte; the CRC_32 then fails.
Bytes Damaged(Bytes section, size_t at, uint8_t mask = 0x01) {
  section.at(at) ^= mask;
  return section;
}

const Bytes kPat = MakePat(1, {{7, 0x100}});
const Bytes kPmt = MakePmt(7, 0x101, {{0x03, 0x101, LanguageDescriptor("eng")}});
const Bytes kSdt = MakeSdt(1, 2, {{7, "Provider", "Service"}});

struct Tables {
  uint8_t patCc = 0, pmtCc = 0, sdtCc = 0;
  Bytes stream = NullPackets(10);  // enough for the framing to be found
  Tables& Pat(const Bytes& s) { return Add(0x0000, s, patCc); }
  Tables& Pmt(const Bytes& s) { return Add(0x0100, s, pmtCc); }
  Tables& Sdt(const Bytes& s) { return Add(0x0011, s, sdtCc); }
  Tables& Add(uint16_t pid, const Bytes& s, uint8_t& cc) {
    Append(stream, SectionPackets(pid, s, cc));
    return *this;
  }
};

// The check value of this CRC (CRC-32/MPEG-2), and a section with its own
// CRC_32 appended checks to zero.
TEST(Crc32Test, MatchesTheCheckValueAndPassesWholeSections) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(SectionCrc32(check, 9), 0x0376E6E7u);
  EXPECT_TRUE(SectionCrcPasses(kPat.data(), static_cast<int32_t>(kPat.size())));
  const Bytes bad = Damaged(kPat, 3);
  EXPECT_FALSE(SectionCrcPasses(bad.data(), static_cast<int32_t>(bad.size())));
  EXPECT_FALSE(SectionCrcPasses(kPat.data(), 3));
}

struct DamageCase {
  const char* description;
  TableKind kind;
  size_t byte;  // damaged section byte
};

class DamagedSectionTest : public ::testing::TestWithParam<DamageCase> {};

// The damaged copy comes first, an intact one after it: the catalogue holds
// the intact values and the failure is counted.
TEST_P(DamagedSectionTest, IsRefusedAndTheNextCopyTaken) {
  const DamageCase& row = GetParam();
  Tables t;
  // A damaged PAT naming another PMT PID, a damaged PMT with another
  // stream_type, a damaged SDT with another service name.
  const Bytes badPat = Damaged(kPat, 11, 0x02);               // PMT PID 0x102
  const Bytes badPmt = Damaged(kPmt, 12, 0x07);               // stream_type 0x04
  const Bytes badSdt = Damaged(kSdt, kSdt.size() - 6, 0x20);  // a letter of the name
  t.Sdt(row.kind == TableKind::kSdt ? badSdt : kSdt);
  if (row.kind == TableKind::kSdt) t.Sdt(kSdt);
  t.Pat(row.kind == TableKind::kPat ? badPat : kPat);
  if (row.kind == TableKind::kPat) t.Pat(kPat);
  t.Pmt(row.kind == TableKind::kPmt ? badPmt : kPmt);
  if (row.kind == TableKind::kPmt) t.Pmt(kPmt);
  Append(t.stream, NullPackets(2));

  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, t.stream));
  EXPECT_EQ(parser.crcFailures(), 1);
  EXPECT_EQ(parser.uncheckedTables(), 0u);
  EXPECT_EQ(parser.repairedTables(), 0u);
  ASSERT_EQ(parser.patPrograms().size(), 1u);
  EXPECT_EQ(parser.patPrograms()[0].pmtPid, 0x100);
  ASSERT_EQ(parser.programs().size(), 1u);
  ASSERT_EQ(parser.programs()[0].streams.size(), 1u);
  EXPECT_EQ(parser.programs()[0].streams[0].streamType, 0x03);
  ASSERT_EQ(parser.services().size(), 1u);
  EXPECT_STREQ(parser.services()[0].serviceName, "Service");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedSectionTest,
                         ::testing::Values(DamageCase{"Pat", TableKind::kPat, 11},
                                           DamageCase{"Pmt", TableKind::kPmt, 12},
                                           DamageCase{"Sdt", TableKind::kSdt, 0}),
                         ByDescription());

TEST(TableIntegrityTest, DamagedSectionAloneLeavesTheTableIncomplete) {
  Tables t;
  t.Pat(Damaged(kPat, 9));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, t.stream));
  EXPECT_FALSE(parser.patComplete());
  EXPECT_TRUE(parser.patPrograms().empty());
}

// Three copies, each with an error in another byte: their byte-wise majority
// is the intact PMT.
TEST(TableIntegrityTest, ThreeDamagedCopiesRepairByMajority) {
  Tables t;
  t.Pat(kPat).Pmt(Damaged(kPmt, 12, 0x07)).Pmt(Damaged(kPmt, 14, 0x10));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, t.stream));
  EXPECT_TRUE(parser.programs().empty()) << "two damaged copies are not enough";
  t.stream = NullPackets(1);
  t.Pmt(Damaged(kPmt, kPmt.size() - 2, 0xFF));
  ASSERT_TRUE(ProbeAll(parser, t.stream));
  ASSERT_EQ(parser.programs().size(), 1u);
  ASSERT_EQ(parser.programs()[0].streams.size(), 1u);
  const StreamRecord& stream = parser.programs()[0].streams[0];
  EXPECT_EQ(stream.streamType, 0x03);
  EXPECT_EQ(stream.pid, 0x101);
  EXPECT_STREQ(stream.language, "eng");
  EXPECT_EQ(parser.crcFailures(), 3);
  EXPECT_EQ(parser.repairedTables(), kTableBitPmt);
  EXPECT_EQ(parser.uncheckedTables(), 0u);
  EXPECT_TRUE(parser.pmtComplete());
}

// Copies damaged in the same byte in the same way keep failing: the majority
// is not taken, and at the end of the probe the first reading is, marked.
TEST(TableIntegrityTest, NothingPassingFallsBackToTheFirstReadingMarked) {
  Tables t;
  Bytes wrongCrc = kSdt;
  wrongCrc.back() ^= 0xFF;  // a muxer that writes a wrong CRC_32 everywhere
  Bytes first = Damaged(wrongCrc, 20, 0x01);
  // A PMT without a stream to analyse: only the SDT holds the probe.
  t.Pat(kPat).Pmt(MakePmt(7, 0x1FFF, {{0x06, 0x101, {}}}));
  t.Sdt(first).Sdt(wrongCrc).Sdt(wrongCrc).Sdt(wrongCrc);
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, t.stream));
  EXPECT_TRUE(parser.services().empty());
  EXPECT_FALSE(parser.analysisDone()) << "the SDT is awaited";
  EXPECT_EQ(parser.crcFailures(), 4);
  EXPECT_FALSE(parser.EndProbe()) << "only the SDT was taken unchecked";
  EXPECT_TRUE(parser.analysisDone());
  EXPECT_EQ(parser.uncheckedTables(), kTableBitSdt);
  EXPECT_EQ(parser.repairedTables(), 0u);
  ASSERT_EQ(parser.services().size(), 1u);
  // The first reading, its damage included: byte 20 is the provider's first.
  EXPECT_EQ(parser.services()[0].serviceId, 7);
  EXPECT_STREQ(parser.services()[0].providerName, "Qrovider");
}

// A PAT that never passes is taken at the end; its PMT PIDs are then known,
// so EndProbe asks for the source again, and the PMT read then completes it.
TEST(TableIntegrityTest, PatTakenUncheckedAsksForAnotherReading) {
  Bytes pat = kPat;
  pat.back() ^= 0x55;
  Tables t;
  t.Pat(pat).Pmt(kPmt);
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, t.stream));
  EXPECT_FALSE(parser.patComplete());
  EXPECT_TRUE(parser.EndProbe());
  EXPECT_TRUE(parser.patComplete());
  EXPECT_EQ(parser.uncheckedTables(), kTableBitPat);
  t.stream = NullPackets(1);
  t.Pmt(kPmt);
  ASSERT_TRUE(ProbeAll(parser, t.stream));
  EXPECT_TRUE(parser.pmtComplete());
  ASSERT_EQ(parser.programs().size(), 1u);
  EXPECT_EQ(parser.programs()[0].programNumber, 7);
}

// Every PMT copy of this capture fails its CRC_32, each with other errors;
// eight of the nine agree wherever the ninth or the first differ.
TEST(TableIntegrityTest, Tsduck143HoldsTheValuesOfTheAgreeingPmtCopies) {
  const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/tsduck-test-143.ts";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "test stream missing: " << path;
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, file));
  EXPECT_EQ(parser.repairedTables(), kTableBitPmt);
  EXPECT_EQ(parser.uncheckedTables(), 0u);
  EXPECT_GE(parser.crcFailures(), 3);
  ASSERT_EQ(parser.programs().size(), 1u);
  auto find = [&](uint16_t pid) -> const StreamRecord* {
    for (const StreamRecord& s : parser.programs()[0].streams) {
      if (s.pid == pid) return &s;
    }
    return nullptr;
  };
  const StreamRecord* latvian = find(65);
  ASSERT_NE(latvian, nullptr);
  EXPECT_EQ(latvian->streamType, 0x03);
  EXPECT_STREQ(latvian->language, "lav");
  const StreamRecord* hebrew = find(79);
  ASSERT_NE(hebrew, nullptr);
  ASSERT_EQ(hebrew->subtitling.size(), 1u);
  EXPECT_STREQ(hebrew->subtitling[0].language, "heb");
  const StreamRecord* pid1341 = find(1341);
  ASSERT_NE(pid1341, nullptr);
  ASSERT_FALSE(pid1341->subtitling.empty());
  EXPECT_EQ(pid1341->subtitling[0].compositionPageId, 2);
  EXPECT_EQ(find(829), nullptr) << "PID 829 is only in the damaged ninth copy";
}

}  // namespace
}  // namespace velmora::ts::testing
