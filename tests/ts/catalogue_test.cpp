// PAT, PMT and SDT reading into the catalogue, fed through Probe.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "parser_fixture.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// PAT (program 0 and two programs), both PMTs and an SDT, behind null
// packets so that framing detection has its nine sync bytes.
Bytes TwoProgramStream() {
  // A transport stream numbers the packets of each PID separately, so each table has its own
  // continuity counter.
  uint8_t patCc = 0, pmtCc = 0, sdtCc = 0;
  Bytes s = NullPackets(10);
  // The entry for program 0 names the network information PID, not a PMT. That is why the tests
  // expect three PAT entries but two programs.
  Append(s, SectionPackets(0x00, MakePat(1, {{0, 0x10}, {1, 0x100}, {2, 0x200}}), patCc));
  Append(
      s,
      SectionPackets(
          0x100,
          MakePmt(1, 0x101,
                  {{0x02, 0x101, LanguageDescriptor("xxx")},
                   {0x06, 0x102, SubtitlingDescriptor({{"eng", 0x10, 1, 2}, {"deu", 0x20, 3, 4}})},
                   {0x06, 0x103, TeletextDescriptor({{"fra", 2, 1, 0x88}})},
                   {0x06, 0x104, Ac3Descriptor()}}),
          pmtCc));
  // The SDT comes between the two PMTs, so reading must carry on after the first program is known.
  // The second PMT lists no streams, and its PCR PID 0x1FFF means that it has none.
  Append(s, SectionPackets(0x11, MakeSdt(1, 1, {{1, "Prov", "One"}, {2, "", "Two"}}), sdtCc));
  Append(s, SectionPackets(0x200, MakePmt(2, 0x1FFF, {}), pmtCc));
  Append(s, NullPackets(2));
  return s;
}

TEST(CatalogueTest, ReadsProgramsStreamsAndServices) {
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, TwoProgramStream()));
  ASSERT_EQ(parser.patPrograms().size(), 3u);
  EXPECT_EQ(parser.patPrograms()[0].programNumber, 0);
  EXPECT_EQ(parser.patPrograms()[1].pmtPid, 0x100);
  EXPECT_EQ(parser.patPrograms()[2].pmtPid, 0x200);
  EXPECT_TRUE(parser.patComplete());
  EXPECT_TRUE(parser.pmtComplete());

  ASSERT_EQ(parser.programs().size(), 2u);
  const ProgramEntry& one = parser.programs()[0];
  EXPECT_EQ(one.programNumber, 1);
  ASSERT_EQ(one.streams.size(), 4u);
  EXPECT_EQ(one.streams[0].streamType, 0x02);
  // The PCR PID belongs to the whole program but is looked up in the stream record; here it is the
  // video's own PID.
  EXPECT_EQ(one.streams[0].pcrPid, 0x101);
  EXPECT_STREQ(one.streams[0].language, "xxx");
  EXPECT_TRUE(one.streams[0].wanted);
  EXPECT_TRUE(one.streams[0].pes.payload);

  const StreamRecord& subtitles = one.streams[1];
  // Subtitles are listed with their descriptor but not marked for analysis, so they get no payload
  // buffer, unlike the video above.
  EXPECT_FALSE(subtitles.wanted);
  EXPECT_FALSE(subtitles.pes.payload);
  // One descriptor describes two services on the same PID. The checks use the second, which would
  // be missing or wrong if reading stopped after the first entry.
  ASSERT_EQ(subtitles.subtitling.size(), 2u);
  EXPECT_STREQ(subtitles.subtitling[1].language, "deu");
  EXPECT_EQ(subtitles.subtitling[1].subtitlingType, 0x20);
  EXPECT_EQ(subtitles.subtitling[1].compositionPageId, 3);
  EXPECT_EQ(subtitles.subtitling[1].ancillaryPageId, 4);

  const StreamRecord& teletext = one.streams[2];
  ASSERT_EQ(teletext.teletext.size(), 1u);
  EXPECT_STREQ(teletext.teletext[0].language, "fra");
  EXPECT_EQ(teletext.teletext[0].teletextType, 2);
  EXPECT_EQ(teletext.teletext[0].magazine, 1);
  // Page numbers keep their two digits as hex digits: magazine 1 with page 0x88 is teletext page
  // 188.
  EXPECT_EQ(teletext.teletext[0].page, 0x88);

  // The PMT gives this stream the general private type 0x06; the AC-3 descriptor is what sets 0x81
  // here.
  EXPECT_EQ(one.streams[3].privateType, 0x81);
  EXPECT_TRUE(one.streams[3].wanted);
  EXPECT_TRUE(one.streams[3].pes.payload);  // the AC-3 sync word is searched for across the PES

  EXPECT_EQ(parser.programs()[1].programNumber, 2);
  // A program without streams still gets its entry, and its PMT counts towards pmtComplete above.
  EXPECT_TRUE(parser.programs()[1].streams.empty());

  ASSERT_EQ(parser.services().size(), 2u);
  EXPECT_EQ(parser.services()[0].serviceId, 1);
  EXPECT_STREQ(parser.services()[0].providerName, "Prov");
  EXPECT_STREQ(parser.services()[0].serviceName, "One");
  // An empty provider name stays an empty string and does not take over "Prov" from the service
  // before it.
  EXPECT_STREQ(parser.services()[1].providerName, "");
  EXPECT_STREQ(parser.services()[1].serviceName, "Two");
  EXPECT_TRUE(parser.servicesCollected());
  EXPECT_FALSE(parser.analysisDone());  // the video and AC-3 streams wait for analysis
}

}  // namespace
}  // namespace velmora::ts::testing

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// Subtitle and teletext streams are catalogued without a PES buffer, so a
// multiplex with many of them costs no more than their descriptors.
TEST(CatalogueTest, ManySubtitleStreamsAllocateNoPesBuffers) {
  std::vector<PmtStream> streams;
  // 40 streams on PIDs 0x200 to 0x227: odd i gives a subtitling descriptor and even i a teletext
  // one, 20 of each.
  for (uint16_t i = 0; i < 40; ++i) {
    streams.push_back({0x06, static_cast<uint16_t>(0x200 + i),
                       i % 2 ? SubtitlingDescriptor({{"eng", 0x10, i, i}})
                             : TeletextDescriptor({{"deu", 2, 1, 0}})});
  }
  // The one stream that needs a buffer comes last, after the 40 that don't, so it is found as
  // records.back() among 41.
  streams.push_back({0x1B, 0x300, {}});
  uint8_t cc = 0;
  Bytes s = NullPackets(10);
  Append(s, SectionPackets(0, MakePat(1, {{1, 0x100}}), cc));
  // With 41 entries the section is over 500 bytes long, so it must be put together from several
  // packets.
  Append(s, SectionPackets(0x100, MakePmt(1, 0x300, streams), cc));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, s));
  ASSERT_EQ(parser.programs().size(), 1u);
  const auto& records = parser.programs()[0].streams;
  ASSERT_EQ(records.size(), 41u);
  int buffers = 0;
  for (const StreamRecord& r : records) buffers += r.pes.payload ? 1 : 0;
  EXPECT_EQ(buffers, 1);  // the H.264 stream only
  EXPECT_TRUE(records.back().pes.payload);
}

}  // namespace
}  // namespace velmora::ts::testing

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// One way of wrapping the same plain packets, with the structure the parser should report for it.
struct FramedCase {
  std::string description;
  std::function<Bytes(const Bytes&)> frame;
  int32_t framing;
  // The size without any prefix: 192-byte packets report 188 because their 4 extra bytes in front
  // count as framing, while padding to 204 counts as part of the packet.
  int32_t packetSize;
};

const FramedCase kFramedCases[] = {
    {"Plain188", [](const Bytes& p) { return p; }, FramingPlain, 188},
    {"Plain204", [](const Bytes& p) { return ToPadded(p); }, FramingPlain, 204},
    {"Prefixed192", [](const Bytes& p) { return ToPrefixed(p, 0x01020304); }, FramingPrefixed, 188},
    {"Rtp", [](const Bytes& p) { return ToRtp(p, 7); }, FramingRtp, 188},
};

class FramedCatalogueTest : public ::testing::TestWithParam<FramedCase> {};

// The same catalogue whatever the framing, with the stream in 2500-byte pieces.
TEST_P(FramedCatalogueTest, ReadsTheCatalogue) {
  const FramedCase& c = GetParam();
  CTsParser parser;
  // 2500 is no multiple of 188, 192 or 204 (13 packets of 188 make 2444), so the cut between
  // pieces falls inside a packet and the parser must carry the rest over to the next call.
  ASSERT_TRUE(ProbeInPieces(parser, c.frame(TwoProgramStream()), 2500));
  EXPECT_EQ(parser.packetStructure().framing, c.framing);
  EXPECT_EQ(parser.packetStructure().packetSize, c.packetSize);
  ASSERT_EQ(parser.programs().size(), 2u);
  // Counts are enough here, since the test on the plain stream checks the fields themselves.
  EXPECT_EQ(parser.programs()[0].streams.size(), 4u);
  EXPECT_EQ(parser.services().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Framings, FramedCatalogueTest, ::testing::ValuesIn(kFramedCases),
                         ByDescription());

}  // namespace
}  // namespace velmora::ts::testing
