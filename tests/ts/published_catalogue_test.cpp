// The published catalogue: what the parser found, as a value of its own.
#include <gtest/gtest.h>

#include <cstring>

#include "parser_fixture.h"
#include "ts/published_catalogue.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// Takes a snapshot while one of the two programs in the PAT has been read, then feeds the parser
// the other's PMT. The snapshot must still hold one program, while a fresh Publish shows two.
TEST(PublishedCatalogueTest, HoldsWhatTheParserFoundAndStaysAsItWasWhenTheParserGoesOn) {
  uint8_t patCc = 0, pmtCc = 0, sdtCc = 0;
  Bytes s = NullPackets(10);
  // The PAT lists two programs but program 2's PMT is held back until later, which leaves the
  // parser something to add after the first Publish.
  Append(s, SectionPackets(0, MakePat(1, {{1, 0x100}, {2, 0x200}}), patCc));
  Append(s,
         SectionPackets(
             0x100, MakePmt(1, 0x101, {{0x06, 0x101, SubtitlingDescriptor({{"eng", 0x10, 3, 4}})}}),
             pmtCc));
  Append(s, SectionPackets(0x11, MakeSdt(1, 1, {{1, "Prov", "Name"}}), sdtCc));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, s));
  ASSERT_EQ(parser.programs().size(), 1u);  // program 2's PMT not read yet

  const PublishedCatalogue first = Publish(parser);
  ASSERT_EQ(first.programs.size(), 1u);
  EXPECT_EQ(first.programs[0].programNumber, 1);
  EXPECT_EQ(first.programs[0].pmtPid, 0x100);
  const PublishedStream* stream = first.StreamAt(0, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->pid, 0x101);
  EXPECT_EQ(stream->pcrPid, 0x101);
  ASSERT_EQ(stream->subtitling.size(), 1u);
  EXPECT_EQ(stream->subtitling[0].compositionPageId, 3);
  EXPECT_EQ(stream->subtitling[0].ancillaryPageId, 4);
  // StreamAt takes zero-based program and stream indexes, and an index past the end of either
  // gives null.
  EXPECT_EQ(first.StreamAt(0, 1), nullptr);
  EXPECT_EQ(first.StreamAt(1, 0), nullptr);
  ASSERT_EQ(first.services.size(), 1u);
  EXPECT_STREQ(first.services[0].serviceName, "Name");
  EXPECT_EQ(first.crcFailures, parser.crcFailures());

  Bytes more;
  // This buffer needs no null packets in front, since the framing was found in the first one. PCR
  // PID 0x1FFF means the program has no PCR.
  Append(more, SectionPackets(0x200, MakePmt(2, 0x1FFF, {{0x06, 0x201, {}}}), pmtCc));
  ASSERT_TRUE(ProbeAll(parser, more));
  ASSERT_EQ(parser.programs().size(), 2u);
  EXPECT_EQ(first.programs.size(), 1u);  // a value: the parser's progress does not reach it
  EXPECT_EQ(Publish(parser).programs.size(), 2u);
  EXPECT_EQ(Publish(parser).programs[1].pmtPid, 0x200);
}

}  // namespace
}  // namespace velmora::ts::testing
