// The audio formats the probe analyses beyond MPEG audio and AC-3: by stream
// type, and on private streams by their descriptor, which also gives the
// stream type the catalogue lists them under.
#include <gtest/gtest.h>

#include "parser_fixture.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// E-AC-3 5.1 at 48 kHz, 384 kbit/s; DTS 5 channels at 48 kHz; ADTS 48 kHz
// stereo; an LATM frame with AAC LC 48 kHz stereo.
const Bytes kEac3 = {0x0B, 0x77, 0x02, 0xFF, 0x3F, 0x80, 0x00, 0x00};
const Bytes kDts = {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x3F, 0xF2, 0x76, 0xC0, 0x00};
const Bytes kAdts = {0xFF, 0xF1, 0x4C, 0x80, 0x00, 0x1F, 0xFC, 0x00};
const Bytes kLatm = {0x56, 0xE0, 0x08, 0x20, 0x00, 0x11, 0x90, 0x03, 0xFC, 0x00, 0x00};

const Bytes kHdmv = Descriptor(0x05, Bytes{'H', 'D', 'M', 'V'});

struct FormatCase {
  const char* description;
  uint8_t streamType;
  Bytes descriptors;
  Bytes es;
  bool wanted;
  uint16_t listedType;  // after the first PES
  int16_t channels;
  int32_t sampleRate;
};

class AudioFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AudioFormatTest, IsAnalysedAndListed) {
  const FormatCase& row = GetParam();
  Bytes stream = NullPackets(10);
  uint8_t cc = 0, esCc = 0;
  Append(stream, SectionPackets(0, MakePat(1, {{1, 0x100}}), cc));
  Append(stream,
         SectionPackets(0x100, MakePmt(1, 0x1FFF, {{row.streamType, 0x101, row.descriptors}}), cc));
  // A leading byte: the frame does not start the PES.
  Bytes es = {0x00};
  Append(es, row.es);
  Append(stream, PesPackets(0x101, MakePes(es, {.streamId = 0xBD, .pts = 900}), esCc));
  Append(stream, PesPackets(0x101, MakePes(es, {.streamId = 0xBD, .pts = 9000}), esCc));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, stream));
  ASSERT_EQ(parser.programs().size(), 1u);
  const StreamRecord& record = parser.programs()[0].streams[0];
  EXPECT_EQ(record.wanted, row.wanted);
  EXPECT_TRUE(parser.analysisDone());
  if (!row.wanted) return;
  EXPECT_EQ(record.streamType, row.listedType);
  EXPECT_TRUE(record.es.analysed);
  EXPECT_EQ(record.es.audio.channels, row.channels);
  EXPECT_EQ(record.es.audio.sampleRate, row.sampleRate);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFormatTest,
    ::testing::Values(FormatCase{"Eac3ByStreamType", 0x87, {}, kEac3, true, 0x87, 5, 48000},
                      FormatCase{"Eac3ByDescriptor", 0x06, Descriptor(0x7A, Bytes{0x00}), kEac3,
                                 true, 0x87, 5, 48000},
                      FormatCase{"DtsByStreamType", 0x82, {}, kDts, true, 0x82, 5, 48000},
                      FormatCase{"DtsByDescriptor", 0x06, Descriptor(0x7B, Bytes{0, 0, 0, 0, 0}),
                                 kDts, true, 0x82, 5, 48000},
                      FormatCase{"DtsHdOnBluRay", 0x86, kHdmv, kDts, true, 0x86, 5, 48000},
                      // Outside Blu-ray, 0x86 carries SCTE 35 cue sections: not audio.
                      FormatCase{"Scte35IsNotWaitedFor", 0x86, {}, {}, false, 0x86, 0, 0},
                      FormatCase{"AacByDescriptorInAdts", 0x06, Descriptor(0x7C, Bytes{0x00}),
                                 kAdts, true, 0x0F, 2, 96000},
                      FormatCase{"AdtsUnderMpeg2AudioType", 0x04, {}, kAdts, true, 0x04, 2, 96000}),
    ByDescription());

// LATM behind an AAC descriptor: the first PES shows LOAS frames.
TEST(AudioFormatTest, AacByDescriptorInLatm) {
  Bytes stream = NullPackets(10);
  uint8_t cc = 0, esCc = 0;
  Append(stream, SectionPackets(0, MakePat(1, {{1, 0x100}}), cc));
  Append(stream, SectionPackets(
                     0x100, MakePmt(1, 0x1FFF, {{0x06, 0x101, Descriptor(0x7C, Bytes{0})}}), cc));
  Append(stream, PesPackets(0x101, MakePes(kLatm, {.streamId = 0xBD, .pts = 900}), esCc));
  CTsParser parser;
  ASSERT_TRUE(ProbeAll(parser, stream));
  const StreamRecord& record = parser.programs()[0].streams[0];
  EXPECT_EQ(record.streamType, 0x11);
  EXPECT_TRUE(record.es.analysed);
  EXPECT_EQ(record.es.audio.sampleRate, 96000);
  EXPECT_EQ(record.es.audio.channels, 2);
}

}  // namespace
}  // namespace velmora::ts::testing
