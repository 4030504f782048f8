// Table parsers on whole sections, including lengths that point past the end.
#include "ts/psi_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "parser_fixture.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// The section in an allocation of exactly its size, so a read past it shows
// under AddressSanitizer.
struct Exact {
  explicit Exact(const Bytes& bytes)
      : size(static_cast<int32_t>(bytes.size())), data(new uint8_t[bytes.size()]) {
    std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  int32_t size;
  std::unique_ptr<uint8_t[]> data;
};

// A PMT section written byte by byte: header with program_info_length, then
// loop bytes, no CRC (so the section ends where the hostile field points).
Bytes RawPmt(uint16_t programInfoLength, const Bytes& rest) {
  Bytes s{0x02,
          0,
          0,
          0x00,
          0x05,
          0xC1,
          0x00,
          0x00,
          0xE1,
          0x00,
          static_cast<uint8_t>(0xF0 | (programInfoLength >> 8)),
          static_cast<uint8_t>(programInfoLength)};
  Append(s, rest);
  const int sectionLength = static_cast<int>(s.size()) - 3;
  s[1] = static_cast<uint8_t>(0xB0 | (sectionLength >> 8));
  s[2] = static_cast<uint8_t>(sectionLength);
  return s;
}

TEST(PsiTablesTest, PatEntriesInOrderWithProgramZero) {
  const Exact pat(MakePat(1, {{0, 0x10}, {5, 0x1ABC}, {6, 0x200}}));
  std::vector<PatEntry> entries;
  ParsePat(pat.data.get(), pat.size, entries);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].programNumber, 0);
  EXPECT_EQ(entries[1].programNumber, 5);
  EXPECT_EQ(entries[1].pmtPid, 0x1ABC);
  EXPECT_FALSE(entries[1].pmtSeen);
}

TEST(PsiTablesTest, PatEntryCountIsRoundedUp) {
  // A 5-byte body: two entries, the second running into the CRC bytes.
  Bytes pat = MakeSection(0x00, 1, Bytes{0x00, 0x01, 0xE1, 0x00, 0x00});
  const Exact exact(pat);
  std::vector<PatEntry> entries;
  ParsePat(exact.data.get(), exact.size, entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].pmtPid, 0x100);
  EXPECT_EQ(entries[1].programNumber, pat[13] | 0);  // 0x00 then the first CRC byte
}

struct HostilePmtCase {
  std::string description;
  Bytes section;
  size_t streams;  // records expected
};

const HostilePmtCase kHostilePmtCases[] = {
    {"ProgramInfoLengthPastEnd", RawPmt(0x0FFF, Bytes{0x09, 0x04, 1, 2}), 0},
    {"ProgramDescriptorLengthPastEnd", RawPmt(2, Bytes{0x09, 0xFF, 0x02, 0xE1, 0x01, 0xF0, 0x00}),
     0},
    {"EsInfoLengthPastEnd", RawPmt(0, Bytes{0x02, 0xE1, 0x01, 0xFF, 0xFF, 0x0A, 0x04, 'e'}), 1},
    {"EsDescriptorLengthPastEnd", RawPmt(0, Bytes{0x06, 0xE1, 0x01, 0xF0, 0x02, 0x59, 0xFF}), 1},
    // Without a CRC_32 the last four bytes are taken as one: the second
    // entry's head lies there and is not read as an entry.
    {"LastFourBytesAreTheCrc",
     RawPmt(0, Bytes{0x02, 0xE1, 0x01, 0xF0, 0x00, 0x03, 0xE1, 0x02, 0xF0}), 1},
    {"EntryHeadReachingIntoTheCrc",
     RawPmt(0, Bytes{0x02, 0xE1, 0x01, 0xF0, 0x00, 0x03, 0xE1, 0x02, 0xF0, 0x00, 0xAA, 0xBB}), 2},
    {"SectionShorterThanItsHeader", Bytes{0x02, 0xB0, 0x02, 0x00, 0x05}, 0},
};

class HostilePmtTest : public ::testing::TestWithParam<HostilePmtCase> {};

TEST_P(HostilePmtTest, StaysInsideTheSection) {
  const HostilePmtCase& c = GetParam();
  // The coded section_length may claim more than the bytes written; the
  // parser is given exactly the bytes.
  const Exact exact(c.section);
  const ProgramEntry program = ParsePmt(exact.data.get(), exact.size);
  EXPECT_EQ(program.streams.size(), c.streams);
}

INSTANTIATE_TEST_SUITE_P(Lengths, HostilePmtTest, ::testing::ValuesIn(kHostilePmtCases),
                         ByDescription());

TEST(PsiTablesTest, SubtitlingEntryPastTheSectionReadsZero) {
  // Nine body bytes: two entries; the second has one byte, the rest is past
  // the section and reads as zero.
  const Bytes body{'e', 'n', 'g', 0x10, 0x00, 0x01, 0x00, 0x02, 'x'};
  Bytes loop{0x06, 0xE1, 0x02, 0xF0, 11, 0x59, 9};
  Append(loop, body);
  const Exact exact(RawPmt(0, loop));
  const ProgramEntry program = ParsePmt(exact.data.get(), exact.size);
  ASSERT_EQ(program.streams.size(), 1u);
  const auto& subtitling = program.streams[0].subtitling;
  ASSERT_EQ(subtitling.size(), 2u);
  EXPECT_EQ(subtitling[0].compositionPageId, 1);
  EXPECT_EQ(subtitling[0].ancillaryPageId, 2);
  EXPECT_EQ(std::string(subtitling[1].language), "x");
  EXPECT_EQ(subtitling[1].subtitlingType, 0);
  EXPECT_EQ(subtitling[1].compositionPageId, 0);
}

TEST(PsiTablesTest, TeletextCountRoundedUpAndLaterLanguageWins) {
  Bytes descriptors = LanguageDescriptor("aaa");
  Append(descriptors, LanguageDescriptor("bbb"));
  Bytes teletext = TeletextDescriptor({{"nor", 1, 0, 0x00}});
  teletext[1] = 6;  // one byte more than one entry
  teletext.push_back(0x77);
  Append(descriptors, teletext);
  const Exact exact(MakePmt(1, 0x100, {{0x06, 0x120, descriptors}}));
  const ProgramEntry program = ParsePmt(exact.data.get(), exact.size);
  ASSERT_EQ(program.streams.size(), 1u);
  EXPECT_STREQ(program.streams[0].language, "bbb");
  ASSERT_EQ(program.streams[0].teletext.size(), 2u);
  EXPECT_EQ(program.streams[0].teletext[1].language[0], 0x77);
}

struct WantedCase {
  std::string description;
  uint8_t streamType;
  bool ac3Descriptor;
  bool wanted;
  bool pesBuffer;
  uint8_t privateType;
};

// The AC-3 descriptor (ETSI EN 300 468, annex D) marks AC-3 only in a PES
// private data stream.
const WantedCase kWantedCases[] = {
    {"Mpeg1Video", 0x01, false, true, true, 0},
    {"Mpeg2Video", 0x02, false, true, true, 0},
    // Audio whose sync word is searched for across the PES collects it too.
    {"Mpeg1Audio", 0x03, false, true, true, 0},
    {"Mpeg2Audio", 0x04, false, true, true, 0},
    {"Adts", 0x0F, false, true, false, 0},
    {"Latm", 0x11, false, true, true, 0},
    {"H264", 0x1B, false, true, true, 0},
    {"Hevc", 0x24, false, true, true, 0},
    {"Ac3", 0x81, false, true, true, 0},
    {"PrivateAc3", 0x06, true, true, true, 0x81},
    {"PrivateData", 0x06, false, false, false, 0},
    {"Scte35", 0x86, false, false, false, 0},
    {"Ac3DescriptorOnVideoIgnored", 0x02, true, true, true, 0},
    {"Ac3DescriptorOnScte35Ignored", 0x86, true, false, false, 0},
};

class WantedTest : public ::testing::TestWithParam<WantedCase> {};

TEST_P(WantedTest, DecidesAnalysisAndBuffer) {
  const WantedCase& c = GetParam();
  const Exact exact(
      MakePmt(1, 0x100, {{c.streamType, 0x120, c.ac3Descriptor ? Ac3Descriptor() : Bytes{}}}));
  const ProgramEntry program = ParsePmt(exact.data.get(), exact.size);
  ASSERT_EQ(program.streams.size(), 1u);
  const StreamRecord& s = program.streams[0];
  EXPECT_EQ(s.wanted, c.wanted);
  EXPECT_EQ(s.pes.payload != nullptr, c.pesBuffer);
  EXPECT_EQ(s.privateType, c.privateType);
  EXPECT_EQ(s.pcrPid, 0x100);
  EXPECT_FALSE(s.es.analysed);
}

INSTANTIATE_TEST_SUITE_P(StreamTypes, WantedTest, ::testing::ValuesIn(kWantedCases),
                         ByDescription());

TEST(PsiTablesTest, SdtNamesRawAndBounded) {
  const std::string longName(252, 'N');  // fills the descriptor
  const Exact exact(MakeSdt(1, 1, {{0x10, "", "\x05Name"}, {0x11, "", longName}}));
  std::vector<ServiceEntry> services;
  EXPECT_TRUE(ParseSdt(exact.data.get(), exact.size, services));
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].serviceId, 0x10);
  EXPECT_EQ(services[0].providerName[0], 0);
  EXPECT_STREQ(services[0].serviceName, "\x05Name");  // table-selection byte kept
  EXPECT_EQ(std::string(services[1].serviceName), longName);
}

TEST(PsiTablesTest, SdtNameLengthPastTheSection) {
  // service_descriptor whose name length claims 200 bytes at the section end.
  Bytes section{0x42, 0,    0,    0x00, 0x01, 0xC1, 0x00, 0x00,
                0x00, 0x01, 0xFF, 0x00, 0x07, 0xFC, 0x80, 0x07,  // service 7, loop 7
                0x48, 0x05, 0x01, 0x01, 'P',  200,  'A'};
  section.insert(section.end(), 4, 0x00);  // room for what would be the CRC
  section[2] = static_cast<uint8_t>(section.size() - 3);
  const Exact exact(section);
  std::vector<ServiceEntry> services;
  EXPECT_TRUE(ParseSdt(exact.data.get(), exact.size, services));
  ASSERT_EQ(services.size(), 1u);
  EXPECT_STREQ(services[0].providerName, "P");
  EXPECT_EQ(services[0].serviceName[0], 'A');
  EXPECT_EQ(services[0].serviceName[5], 0);  // past the section: zero
}

TEST(PsiTablesTest, SdtWithoutServiceDescriptorTakesNothing) {
  Bytes body{0x00, 0x01, 0xFF, 0x00, 0x07, 0xFC, 0x80, 0x03, 0x4D, 0x01, 0x00};
  const Exact exact(MakeSection(0x42, 1, body));
  std::vector<ServiceEntry> services;
  EXPECT_FALSE(ParseSdt(exact.data.get(), exact.size, services));
  EXPECT_TRUE(services.empty());
}

}  // namespace
}  // namespace velmora::ts::testing
