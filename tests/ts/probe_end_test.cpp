// When the probe may finish: the SDT is awaited once PID 0x11 has carried a
// packet, a PAT of the network PID alone needs no PMT, and the end of the
// source hands pending PES payloads over.
#include <gtest/gtest.h>

#include "parser_fixture.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

Bytes Tables(bool sdtPacket, bool sdt) {
  Bytes stream = NullPackets(10);
  uint8_t cc = 0, sdtCc = 0;
  if (sdtPacket) {
    // SDT other (0x46) only: a packet on PID 0x11, but no SDT actual.
    Append(stream, SectionPackets(0x11, MakeSdt(2, 2, {{9, "Other", "Other"}}, 0x46), sdtCc));
  }
  Append(stream, SectionPackets(0, MakePat(1, {{7, 0x100}}), cc));
  Append(stream, SectionPackets(0x100, MakePmt(7, 0x1FFF, {{0x06, 0x101, {}}}), cc));
  if (sdt) Append(stream, SectionPackets(0x11, MakeSdt(1, 2, {{7, "P", "Seven"}}), sdtCc));
  return stream;
}

TEST(ProbeEndTest, StreamWithoutSdtFinishesWithThePmt) {
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, Tables(false, false)));
  EXPECT_TRUE(parser.analysisDone());
}

TEST(ProbeEndTest, PacketOnPid0x11MakesTheProbeWaitForTheSdt) {
  CTsParser parser;
  const Bytes stream = Tables(true, false);
  ASSERT_TRUE(ProbeAll(parser, stream));
  EXPECT_FALSE(parser.analysisDone());
  uint8_t sdtCc = 1;
  Bytes more = NullPackets(1);
  Append(more, SectionPackets(0x11, MakeSdt(1, 2, {{7, "P", "Seven"}}), sdtCc));
  ASSERT_TRUE(ProbeAll(parser, more));
  EXPECT_TRUE(parser.analysisDone());
  ASSERT_EQ(parser.services().size(), 1u);
  EXPECT_STREQ(parser.services()[0].serviceName, "Seven");
}

TEST(ProbeEndTest, EndOfTheSourceEndsTheSdtWait) {
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, Tables(true, false)));
  EXPECT_FALSE(parser.EndProbe());
  EXPECT_TRUE(parser.analysisDone());
  EXPECT_TRUE(parser.services().empty());
}

TEST(ProbeEndTest, PatOfTheNetworkPidAloneCompletesWithoutPmts) {
  Bytes stream = NullPackets(10);
  uint8_t cc = 0;
  Append(stream, SectionPackets(0, MakePat(1, {{0, 0x10}}), cc));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, stream));
  EXPECT_TRUE(parser.pmtComplete());
  EXPECT_TRUE(parser.analysisDone());
  EXPECT_TRUE(parser.programs().empty());
}

// An LATM stream of one PES: nothing starts after it, so only the end of the
// source hands its payload to the analyser.
TEST(ProbeEndTest, EndOfTheSourceHandsTheLastPesOver) {
  // AudioMuxElement: useSameStreamMux 0, audioMuxVersion 0,
  // allStreamsSameTimeFraming 1, numSubFrames 0, numProgram 0, numLayer 0,
  // AudioSpecificConfig: AOT 2, index 3 (48 kHz), channels 2, then
  // frameLengthType 0 and latmBufferFullness 0xFF.
  const Bytes element = {0x20, 0x00, 0x11, 0x90, 0x03, 0xFC, 0x00, 0x00};
  Bytes latm = {0x56, static_cast<uint8_t>(0xE0), static_cast<uint8_t>(element.size())};
  Append(latm, element);
  // Spread the frame over more than one packet with a leading run of padding
  // frames' worth of bytes the first-packet search cannot use alone.
  Bytes es(300, 0x00);
  Append(es, latm);
  Bytes stream = NullPackets(10);
  uint8_t cc = 0, esCc = 0;
  Append(stream, SectionPackets(0, MakePat(1, {{7, 0x100}}), cc));
  Append(stream, SectionPackets(0x100, MakePmt(7, 0x1FFF, {{0x11, 0x101, {}}}), cc));
  Append(stream, PesPackets(0x101, MakePes(es, {.streamId = 0xC0, .pts = 900}), esCc));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, stream));
  EXPECT_FALSE(parser.analysisDone());
  EXPECT_FALSE(parser.EndProbe());
  EXPECT_TRUE(parser.analysisDone());
  const StreamRecord& stream0 = parser.programs()[0].streams[0];
  EXPECT_TRUE(stream0.es.analysed);
  EXPECT_EQ(stream0.es.audio.sampleRate, 96000);
  EXPECT_EQ(stream0.es.audio.channels, 2);
}

}  // namespace
}  // namespace velmora::ts::testing
