// Routing of packets to the tables and analysers, and the completion rule.
#include <gtest/gtest.h>

#include <string>

#include "parser_fixture.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// MPEG-1 layer II, 128 kbit/s, 48 kHz, stereo.
const Bytes kMpegAudioFrame = [] {
  // In the third byte, 0x84, the upper four bits are bit-rate index 8 (128 kbit/s in layer II) and
  // the next two are sampling index 1 (48 kHz). A full frame would be 144 * 128000 / 48000 = 384
  // bytes; these 60 suffice because the tests need the header alone. The 0x55 filler cannot be
  // mistaken for a sync word.
  Bytes b{0xFF, 0xFD, 0x84, 0x00};
  b.resize(60, 0x55);
  return b;
}();
// AC-3 sync frame start: 48 kHz, 384 kbit/s, acmod 7.
const Bytes kAc3Frame = [] {
  // The sync word is followed by two CRC bytes left at zero. 0x1C holds sampling code 0 (48 kHz)
  // and frame size code 28 (384 kbit/s), and the top three bits of 0xE0 are acmod 7.
  Bytes b{0x0B, 0x77, 0x00, 0x00, 0x1C, 0x40, 0xE0};
  b.resize(60, 0x00);
  return b;
}();

// Appends packets to one stream in the order of the calls, so the chain of calls in a test is the
// order in which the parser meets the tables and PES packets.
class StreamBuilder {
 public:
  // The leading null packets give the parser enough packet starts to find the framing before the
  // first table arrives.
  StreamBuilder() { stream_ = NullPackets(10); }
  StreamBuilder& Pat(const std::vector<PatProgram>& programs) {
    Append(stream_, SectionPackets(0, MakePat(1, programs), patCc_));
    return *this;
  }
  StreamBuilder& Pmt(uint16_t pid, uint16_t program, const std::vector<PmtStream>& streams) {
    Append(stream_, SectionPackets(pid, MakePmt(program, 0x1FFF, streams), pmtCc_));
    return *this;
  }
  StreamBuilder& Pes(uint16_t pid, const Bytes& es, uint8_t scrambling = 0) {
    PacketOptions o;
    o.scrambling = scrambling;
    // Stream id 0xC0 is used for AC-3 payloads too; the tests expect those to be recognised all
    // the same.
    Append(stream_, PesPackets(pid, MakePes(es, {.streamId = 0xC0, .pts = 900}), pesCc_, o));
    return *this;
  }
  StreamBuilder& Raw(const Bytes& bytes) {
    Append(stream_, bytes);
    return *this;
  }
  const Bytes& bytes() const { return stream_; }

 private:
  Bytes stream_;
  // One counter serves all PMT PIDs and another all PES PIDs, so keep the packets of one PID
  // together: returning to a PID after using another would show as a continuity gap. A new builder
  // starts again from 0.
  uint8_t patCc_ = 0, pmtCc_ = 0, pesCc_ = 0;
};

// Until the PAT is read, nothing marks PID 0x100 as carrying a PMT, so the first copy is passed
// over. The second buffer has no PAT, so the parser must remember the one it read.
TEST(RoutingTest, PmtBeforePatIsIgnoredAndReadFromItsRepetition) {
  StreamBuilder b;
  b.Pmt(0x100, 1, {{0x06, 0x101, {}}}).Pat({{1, 0x100}});
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  EXPECT_TRUE(parser.patComplete());
  EXPECT_TRUE(parser.programs().empty());
  StreamBuilder again;
  again.Pmt(0x100, 1, {{0x06, 0x101, {}}});
  ASSERT_TRUE(ProbeAll(parser, again.bytes()));
  EXPECT_EQ(parser.programs().size(), 1u);
  // No packet follows the PMT here: a 0x06 stream without descriptors leaves nothing to analyse.
  EXPECT_TRUE(parser.analysisDone());
}

// No PES is sent for either PID, yet the probe must finish.
TEST(RoutingTest, SubtitlesAndTeletextNeverHoldTheProbeBack) {
  StreamBuilder b;
  b.Pat({{1, 0x100}})
      .Pmt(0x100, 1,
           {{0x06, 0x101, SubtitlingDescriptor({{"eng", 0x10, 1, 1}})},
            {0x06, 0x102, TeletextDescriptor({{"eng", 1, 1, 0}})}})
      .Raw(NullPackets(1));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  EXPECT_TRUE(parser.allStreamsAnalysed());
  EXPECT_TRUE(parser.analysisDone());
}

TEST(RoutingTest, AudioStreamIsAnalysedAndTheProbeFinishes) {
  StreamBuilder b;
  b.Pat({{1, 0x100}}).Pmt(0x100, 1, {{0x03, 0x101, {}}}).Pes(0x101, kMpegAudioFrame);
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  const StreamRecord& audio = parser.programs()[0].streams[0];
  EXPECT_TRUE(audio.es.analysed);
  EXPECT_EQ(audio.es.audio.sampleRate, 48000);
  // The stream was analysed by the buffer's last packet: the probe counts it
  // done from the next packet on.
  EXPECT_FALSE(parser.analysisDone());
  // One null packet is enough to let the probe notice the finished stream, which is why other
  // tests end their buffers with one.
  ASSERT_TRUE(ProbeAll(parser, NullPackets(1)));
  EXPECT_TRUE(parser.analysisDone());
}

TEST(RoutingTest, ScrambledStartLeavesTheStreamUnanalysed) {
  StreamBuilder b;
  b.Pat({{1, 0x100}})
      .Pmt(0x100, 1, {{0x03, 0x101, {}}})
      .Pes(0x101, kMpegAudioFrame, /*scrambling=*/2)
      .Raw(NullPackets(1));
  // The trailing null packet matters: without it, analysisDone would be false even for a stream
  // that had just been analysed.
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  EXPECT_FALSE(parser.programs()[0].streams[0].es.analysed);
  EXPECT_FALSE(parser.analysisDone());
}

TEST(RoutingTest, PrivateStreamWithAc3DescriptorBecomesAc3AtItsFirstClearHeader) {
  StreamBuilder b;
  b.Pat({{1, 0x100}})
      .Pmt(0x100, 1, {{0x06, 0x101, Ac3Descriptor()}})
      .Pes(0x101, kAc3Frame, /*scrambling=*/3);
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  // The descriptor alone does not change the type; with a scrambled payload the record keeps the
  // type from the PMT.
  EXPECT_EQ(parser.programs()[0].streams[0].streamType, 0x06);
  StreamBuilder clear;
  clear.Pes(0x101, kAc3Frame).Raw(NullPackets(1));
  ASSERT_TRUE(ProbeAll(parser, clear.bytes()));
  const StreamRecord& s = parser.programs()[0].streams[0];
  EXPECT_EQ(s.streamType, 0x81);
  EXPECT_TRUE(s.es.analysed);
  EXPECT_TRUE(parser.analysisDone());
}

TEST(RoutingTest, PmtCompleteOnlyWhenEveryProgramIsRead) {
  StreamBuilder b;
  // Program number 0 gives the network PID, not a program, so three PMTs are awaited. They arrive
  // as 3, 1, 2, and the catalogue keeps this order of arrival rather than the PAT's.
  b.Pat({{0, 0x10}, {1, 0x100}, {2, 0x200}, {3, 0x300}}).Pmt(0x300, 3, {}).Pmt(0x100, 1, {});
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  EXPECT_FALSE(parser.pmtComplete());
  EXPECT_FALSE(parser.analysisDone());
  StreamBuilder rest;
  rest.Pmt(0x200, 2, {});
  ASSERT_TRUE(ProbeAll(parser, rest.bytes()));
  EXPECT_TRUE(parser.pmtComplete());
  ASSERT_EQ(parser.programs().size(), 3u);
  EXPECT_EQ(parser.programs()[0].programNumber, 3);
  EXPECT_EQ(parser.programs()[1].programNumber, 1);
  EXPECT_EQ(parser.programs()[2].programNumber, 2);
  for (const PatEntry& e : parser.patPrograms()) EXPECT_TRUE(e.pmtSeen);
  EXPECT_TRUE(parser.analysisDone());
}

TEST(RoutingTest, SamePidInTwoProgramsIsAnalysedInEachRecord) {
  StreamBuilder b;
  // The shared PID gets one record under each program, and a single PES must fill both.
  b.Pat({{1, 0x100}, {2, 0x200}})
      .Pmt(0x100, 1, {{0x03, 0x300, {}}})
      .Pmt(0x200, 2, {{0x03, 0x300, {}}})
      .Pes(0x300, kMpegAudioFrame)
      .Raw(NullPackets(1));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  EXPECT_TRUE(parser.programs()[0].streams[0].es.analysed);
  EXPECT_TRUE(parser.programs()[1].streams[0].es.analysed);
  EXPECT_TRUE(parser.analysisDone());
}

TEST(RoutingTest, StreamsOfReadProgramsAreAnalysedWhileOtherPmtsAreAwaited) {
  StreamBuilder b;
  // Program 2's PMT is not sent, so analysis of program 1's stream cannot depend on pmtComplete.
  b.Pat({{1, 0x100}, {2, 0x200}}).Pmt(0x100, 1, {{0x03, 0x300, {}}}).Pes(0x300, kMpegAudioFrame);
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  EXPECT_TRUE(parser.programs()[0].streams[0].es.analysed);
  EXPECT_FALSE(parser.allStreamsAnalysed());
}

// Programs sharing one PMT PID: the PMT of a program already catalogued
// comes round again before the other program's.
TEST(RoutingTest, RepeatedPmtOnASharedPidIsCataloguedOnce) {
  StreamBuilder b;
  // Two sections arrive before program 2's, so counting sections instead of distinct programs
  // would end the PMT stage without it.
  b.Pat({{1, 0x100}, {2, 0x100}})
      .Pmt(0x100, 1, {{0x06, 0x101, {}}})
      .Pmt(0x100, 1, {{0x06, 0x101, {}}})
      .Pmt(0x100, 2, {{0x06, 0x201, {}}})
      .Raw(NullPackets(1));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  ASSERT_EQ(parser.programs().size(), 2u);
  EXPECT_EQ(parser.programs()[0].programNumber, 1);
  EXPECT_EQ(parser.programs()[1].programNumber, 2);
  EXPECT_TRUE(parser.analysisDone());
}

TEST(RoutingTest, ServicesComeFromTheFirstActualSdtSection) {
  uint8_t cc = 0;
  // Table id 0x46 describes another transport stream, so service 9 must not be listed nor stop the
  // later actual SDT from being read.
  Bytes sdt = SectionPackets(0x11, MakeSdt(1, 1, {{9, "Other", "Other"}}, 0x46), cc);
  Append(sdt, SectionPackets(0x11, MakeSdt(1, 1, {{1, "Prov", "First"}}), cc));
  Append(sdt, SectionPackets(0x11, MakeSdt(1, 1, {{1, "Prov", "Second"}}), cc));
  StreamBuilder b;
  b.Raw(sdt).Pat({{1, 0x100}});  // the SDT is read before the PAT too
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  ASSERT_EQ(parser.services().size(), 1u);
  EXPECT_STREQ(parser.services()[0].serviceName, "First");
  EXPECT_TRUE(parser.sdtComplete());
}

TEST(RoutingTest, OverlongVideoPesEmptiesTheBufferAndTheNextStartIsHandled) {
  StreamBuilder b;
  b.Pat({{1, 0x100}}).Pmt(0x100, 1, {{0x02, 0x101, {}}});
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  uint8_t cc = 0;
  // The PES is unbounded because 600000 does not fit the 16-bit length field. Its zero bytes
  // contain no start code, so the video analyser finds nothing and the stream stays unanalysed.
  const Bytes big = PesPackets(0x101, MakePes(Bytes(600000, 0x00), {.bounded = false}), cc);
  ASSERT_TRUE(ProbeAll(parser, big));
  const StreamRecord& video = parser.programs()[0].streams[0];
  ASSERT_FALSE(video.es.analysed);
  EXPECT_LT(video.pes.length, kPesBufferSize);
  // The counter runs on from the long PES, so the new start is not taken for one after a loss.
  const Bytes next = PesPackets(0x101, MakePes(Bytes(100, 0x00), {.bounded = false}), cc);
  ASSERT_TRUE(ProbeAll(parser, next));
  // The tail went to the analyser; the new start is held as the current PES.
  EXPECT_EQ(video.pes.length, 0);
  EXPECT_EQ(video.pes.heldLength, 100);
}

// An AC-3 PES without a declared length whose sync frame lies in its third
// packet; the packets as sent, counters from cc on.
Bytes Ac3PesWithLateFrame(uint8_t& cc) {
  // The PES header with a PTS takes 14 bytes, so the first two packets carry 170 and 184 bytes of
  // the stream, 354 together. The sync word at offset 360 therefore falls in the third.
  Bytes es(360, 0x00);
  Append(es, kAc3Frame);
  return PesPackets(0x101, MakePes(es, {.streamId = 0xBD, .pts = 900, .bounded = false}), cc);
}

TEST(RoutingTest, APesThatLostAPacketIsNotAnalysedAndTheNextWholeOneIs) {
  StreamBuilder b;
  b.Pat({{1, 0x100}}).Pmt(0x100, 1, {{0x81, 0x101, {}}});
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, b.bytes()));
  uint8_t cc = 0;
  Bytes broken = Ac3PesWithLateFrame(cc);
  ASSERT_EQ(broken.size(), 3u * 188);
  // The counters now jump from the first packet to the third, which is how the parser can tell
  // that the payload is not whole.
  broken.erase(broken.begin() + 188, broken.begin() + 2 * 188);  // the second packet is lost
  // The next start ends the PES; joined across the loss it would show the frame.
  Bytes stream = broken;
  // This second PES is whole, but having no declared length it stays open until another start
  // arrives, so the stream is still unanalysed after this buffer.
  Append(stream, Ac3PesWithLateFrame(cc));
  ASSERT_TRUE(ProbeAll(parser, stream));
  const StreamRecord& audio = parser.programs()[0].streams[0];
  EXPECT_FALSE(audio.es.analysed);
  uint8_t nextCc = cc;
  // The start of a third PES closes the second, and that one yields the sample rate.
  ASSERT_TRUE(ProbeAll(parser, Ac3PesWithLateFrame(nextCc)));
  EXPECT_TRUE(audio.es.analysed);
  EXPECT_EQ(audio.es.audio.sampleRate, 48000);
}

TEST(RoutingTest, CatalogueIsTheSameForEveryBufferSplit) {
  StreamBuilder b;
  b.Pat({{1, 0x100}, {2, 0x200}})
      .Pmt(0x100, 1, {{0x06, 0x101, SubtitlingDescriptor({{"eng", 0x10, 1, 2}})}})
      .Raw([] {
        uint8_t cc = 0;
        return SectionPackets(0x11, MakeSdt(1, 1, {{1, "P", "N"}}), cc);
      }())
      .Pmt(0x200, 2, {{0x03, 0x201, LanguageDescriptor("deu")}})
      .Pes(0x201, kMpegAudioFrame)
      .Raw(NullPackets(1));
  const Bytes& stream = b.bytes();
  // Each cut uses a fresh parser, and the cuts fall inside packets, headers and sections as well
  // as between them, so partial data must be carried over from one buffer to the next.
  for (size_t cut = 1; cut < stream.size(); cut += 1) {
    SCOPED_TRACE(cut);
    CTsParser parser;
    const Bytes first(stream.begin(), stream.begin() + static_cast<long>(cut));
    const Bytes second(stream.begin() + static_cast<long>(cut), stream.end());
    const bool detected = ProbeAll(parser, first);
    if (!detected) continue;  // too short a first buffer to find the framing
    ASSERT_TRUE(ProbeAll(parser, second));
    ASSERT_EQ(parser.programs().size(), 2u);
    EXPECT_EQ(parser.programs()[0].streams[0].subtitling.size(), 1u);
    EXPECT_STREQ(parser.programs()[1].streams[0].language, "deu");
    EXPECT_TRUE(parser.programs()[1].streams[0].es.analysed);
    ASSERT_EQ(parser.services().size(), 1u);
    ASSERT_TRUE(parser.analysisDone());
  }
}

}  // namespace
}  // namespace velmora::ts::testing
