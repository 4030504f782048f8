// AAC in ADTS and LATM, and the configuration syntax they share.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "es/aac_config.h"
#include "es/adts.h"
#include "es/bit_position.h"
#include "es/latm.h"
#include "es_test_support.h"
#include "support/bit_writer.h"

namespace velmora::es {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::MakeState;
using testing::RowName;
using velmora::testing::BitWriter;

// --- ADTS -------------------------------------------------------------------

// adts_fixed_header plus the variable part, 7 bytes (protection_absent 1).
Bytes AdtsHeader(int layer, int frequencyIndex, int channels) {
  BitWriter w;
  w.Bits(0xFFF, 12).Bits(0, 1).Bits(layer, 2).Bits(1, 1);  // syncword ID layer protection_absent
  w.Bits(1, 2).Bits(frequencyIndex, 4).Bits(0, 1).Bits(channels, 3);  // profile ... channels
  // frame_length is 7, the header alone with no payload, and a buffer fullness of 0x7FF is all
  // ones. The fields add up to 16 + 10 + 30 = 56 bits, so the header ends on a byte boundary
  // without padding.
  w.Bits(0, 2).Bits(0, 2).Bits(7, 13).Bits(0x7FF, 11).Bits(0, 2);
  return w.bytes();
}

// One input and what the analyser should leave in the state. sampleRate is twice the rate the
// header's index names: index 3 is 48000 Hz and the row expects 96000.
struct AdtsCase {
  const char* description;
  Bytes data;
  bool analysed;
  int16_t layer;
  int32_t sampleRate;
  int16_t channels;
};

class AdtsTest : public ::testing::TestWithParam<AdtsCase> {};

TEST_P(AdtsTest, ReadsFirstHeader) {
  const AdtsCase& row = GetParam();
  auto state = MakeState();
  std::vector<uint8_t> data(row.data);
  AnalyseAdts(data.data(), 0, static_cast<int32_t>(data.size()), *state);
  EXPECT_EQ(state->analysed, row.analysed);
  EXPECT_EQ(state->syncFound, row.analysed);
  // A rejected row checks only the two flags; its layer, sampleRate and channels are placeholders
  // that are not compared.
  if (!row.analysed) return;
  EXPECT_EQ(state->audio.layer, row.layer);
  EXPECT_EQ(state->audio.sampleRate, row.sampleRate);
  EXPECT_EQ(state->audio.channels, row.channels);
  EXPECT_EQ(state->audio.bitRate, 0);
  EXPECT_EQ(state->audio.version, 0);
}

// The rates show the doubling across the table: index 0 is 96000 and gives 192000, index 12 is
// 7350 and gives 14700. Two rows mark where the search ends: a 7-byte header at offset 0 of a
// 7-byte buffer is accepted, but at offset 1 it needs one more byte after it, so the 9-byte buffer
// passes and the 8-byte one fails. ThreeBytes is the valid start of a header, cut before the
// channel bits are complete.
INSTANTIATE_TEST_SUITE_P(
    Rows, AdtsTest,
    ::testing::ValuesIn(std::vector<AdtsCase>{
        {"Index3TwoChannelsDoubled", AdtsHeader(0, 3, 2), true, 0, 96000, 2},
        {"Index0", AdtsHeader(0, 0, 1), true, 0, 192000, 1},
        {"Index12", AdtsHeader(0, 12, 6), true, 0, 14700, 6},
        {"LayerBitsKept", AdtsHeader(3, 4, 2), true, 3, 88200, 2},
        {"ReservedIndex13", AdtsHeader(0, 13, 2), false, 0, 0, 0},
        {"ReservedIndex14", AdtsHeader(0, 14, 2), false, 0, 0, 0},
        {"EscapeIndex15", AdtsHeader(0, 15, 2), false, 0, 0, 0},
        {"LeadingByteIsSearched", Concat({{0x00}, AdtsHeader(0, 3, 2), {0x00}}), true, 0, 96000, 2},
        {"HeaderTooNearTheEnd", Concat({{0x00}, AdtsHeader(0, 3, 2)}), false, 0, 0, 0},
        {"ThreeBytes", {0xFF, 0xF1, 0x4C}, false, 0, 0, 0},
        {"NoSync", Bytes(20, 0xFF - 1), false, 0, 0, 0},
    }),
    RowName<AdtsCase>);

// Both calls share one state. The rejected header must not mark the stream as analysed, or the
// good header that follows would have no effect on the rate and channels.
TEST(Adts, ReservedIndexLeavesStreamForTheNextHeader) {
  auto state = MakeState();
  const Bytes bad = AdtsHeader(0, 13, 2);
  AnalyseAdts(bad.data(), 0, static_cast<int32_t>(bad.size()), *state);
  EXPECT_FALSE(state->analysed);
  const Bytes good = AdtsHeader(0, 3, 1);
  AnalyseAdts(good.data(), 0, static_cast<int32_t>(good.size()), *state);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->audio.sampleRate, 96000);
  EXPECT_EQ(state->audio.channels, 1);
}

// --- AudioSpecificConfig --------------------------------------------------

struct AscCase {
  const char* description;
  std::function<void(BitWriter&)> write;
  uint32_t objectType;
  int32_t sampleRate;
  int16_t channels;
  // Whether the reader ran past the end of the data. It is separate from the values: a reserved
  // frequency index gives rate 0 without setting it.
  bool failed;
};

class AudioSpecificConfigTest : public ::testing::TestWithParam<AscCase> {};

TEST_P(AudioSpecificConfigTest, ReadsTypeRateAndChannels) {
  const AscCase& row = GetParam();
  BitWriter w;
  row.write(w);
  // Pads to a whole byte, since the parser is given a byte count. Reads can therefore run a few
  // bits past what a row wrote before Failed() turns true.
  w.Align();
  const Bytes data = w.bytes();
  BitPosition bits(data.data(), static_cast<int32_t>(data.size()));
  AudioInfo audio{};
  // Non-zero values put in beforehand show that the parser itself clears bitRate and layer, rather
  // than leaving what was there.
  audio.bitRate = 99;
  audio.layer = 9;
  EXPECT_EQ(ParseAudioSpecificConfig(bits, audio), row.objectType);
  EXPECT_EQ(audio.sampleRate, row.sampleRate);
  EXPECT_EQ(audio.channels, row.channels);
  EXPECT_EQ(audio.bitRate, 0);
  EXPECT_EQ(audio.layer, 0);
  EXPECT_EQ(bits.Failed(), row.failed);
}

// Rates are doubled here as in ADTS. For SBR (type 5) the returned type is the inner one, 2. Type
// 29 is returned as it is: read as an extension index, the 0xFF after it would start with 15 and
// ask for 24 more bits, which would run off the end and set Failed(). Type 31 is an escape, 32 +
// 10 = 42. CutShortReadsZeros holds one byte, so the index is the bits 011 plus a zero: 0110 is 6,
// 24000 Hz, doubled to 48000, and the channels read as 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, AudioSpecificConfigTest,
    ::testing::ValuesIn(std::vector<AscCase>{
        {"LcAt48k", [](BitWriter& w) { w.Bits(2, 5).Bits(3, 4).Bits(2, 4); }, 2, 96000, 2, false},
        {"SbrTakesCoreRate",
         [](BitWriter& w) { w.Bits(5, 5).Bits(6, 4).Bits(1, 4).Bits(3, 4).Bits(2, 5); }, 2, 48000,
         1, false},
        {"SbrWithExplicitExtensionRate",
         [](BitWriter& w) {
           // Index 6 is the 24 kHz core rate. Index 15 for the extension means a 24-bit rate
           // follows, which has to be consumed for the inner object type 2 to be read from the
           // right place.
           w.Bits(5, 5).Bits(6, 4).Bits(2, 4).Bits(15, 4).Bits(48000, 24).Bits(2, 5);
         },
         2, 48000, 2, false},
        {"ParametricStereoIsNotUnwrapped",
         [](BitWriter& w) { w.Bits(29, 5).Bits(6, 4).Bits(1, 4).Bits(0xFF, 8); }, 29, 48000, 1,
         false},
        {"ExplicitFrequency",
         [](BitWriter& w) { w.Bits(2, 5).Bits(15, 4).Bits(44100, 24).Bits(2, 4); }, 2, 88200, 2,
         false},
        {"ReservedIndex13", [](BitWriter& w) { w.Bits(2, 5).Bits(13, 4).Bits(2, 4); }, 2, 0, 2,
         false},
        {"ReservedIndex14", [](BitWriter& w) { w.Bits(2, 5).Bits(14, 4).Bits(2, 4); }, 2, 0, 2,
         false},
        {"ChannelConfiguration7IsEight", [](BitWriter& w) { w.Bits(2, 5).Bits(3, 4).Bits(7, 4); },
         2, 96000, 8, false},
        {"EscapedObjectType", [](BitWriter& w) { w.Bits(31, 5).Bits(10, 6).Bits(4, 4).Bits(1, 4); },
         42, 88200, 1, false},
        {"CutShortReadsZeros", [](BitWriter& w) { w.Bits(2, 5).Bits(3, 3); }, 2, 48000, 0, true},
    }),
    RowName<AscCase>);

// --- LATM -----------------------------------------------------------------

// AudioSyncStream frame around one AudioMuxElement.
Bytes Loas(const Bytes& element) {
  // The 11-bit syncword fills 0x56 and the top three bits of 0xE0; the 13-bit length takes the
  // other five bits and the third byte. It counts the element only, not these three bytes, and has
  // to stay below 8192 or it would spill into the syncword.
  const size_t length = element.size();
  return Concat(
      {{0x56, static_cast<uint8_t>(0xE0 | (length >> 8)), static_cast<uint8_t>(length)}, element});
}

// AudioMuxElement with useSameStreamMux 0 and a StreamMuxConfig of version 0,
// one program, one layer, whose AudioSpecificConfig the caller writes.
Bytes MuxElement(const std::function<void(BitWriter&)>& writeConfig) {
  BitWriter w;
  w.Bit(false).Bit(false);                       // useSameStreamMux, audioMuxVersion
  // With the two bits above this makes 16 bits, so the configuration written next starts on a byte
  // boundary.
  w.Bit(true).Bits(0, 6).Bits(0, 4).Bits(0, 3);  // allStreamsSameTimeFraming ... numLayer
  writeConfig(w);
  w.Bits(0, 3).Bits(0xFF, 8);  // frameLengthType 0, latmBufferFullness
  w.Bit(false).Bit(false);     // otherDataPresent, crcCheckPresent
  w.Align();
  w.Bits(0x21, 8).Bits(0x10, 8);  // a little payload
  return w.bytes();
}

// AAC LC, 48 kHz, stereo, with the three GASpecificConfig bits of a real
// stream (frameLengthFlag, dependsOnCoreCoder, extensionFlag), which the
// parser passes over to find the layer's frameLengthType.
void LcConfig(BitWriter& w) { w.Bits(2, 5).Bits(3, 4).Bits(2, 4).Bits(0, 3); }

// The verdict and the two flags vary independently. A 4D E1 prefix, for instance, returns kFail
// with analysed set and syncFound clear, so each is compared on its own.
struct LatmCase {
  const char* description;
  Bytes data;
  Result verdict;
  bool analysed;
  bool syncFound;
  int32_t sampleRate;
  int16_t channels;
};

class LatmTest : public ::testing::TestWithParam<LatmCase> {};

TEST_P(LatmTest, ReadsConfiguration) {
  const LatmCase& row = GetParam();
  auto state = MakeState();
  std::vector<uint8_t> data(row.data);
  EXPECT_EQ(AnalyseLatm(data.data(), 0, static_cast<int32_t>(data.size()), *state), row.verdict);
  EXPECT_EQ(state->analysed, row.analysed);
  EXPECT_EQ(state->syncFound, row.syncFound);
  EXPECT_EQ(state->audio.sampleRate, row.sampleRate);
  EXPECT_EQ(state->audio.channels, row.channels);
}

// The configuration starts at bit 37. With a 16-bit configuration the element is 53 bits, padded
// to 7 bytes, which leaves 19 bits from the start of the configuration to the end. An ascLen of 40
// therefore points past the element, while 2 stays inside it.
Bytes VersionOne(uint32_t ascLen, const std::function<void(BitWriter&)>& config) {
  BitWriter w;
  w.Bit(false).Bit(true).Bit(false);  // useSameStreamMux, audioMuxVersion 1, audioMuxVersionA
  w.Bits(0, 2).Bits(0, 8);            // taraBufferFullness: LatmValue of one byte
  w.Bit(true).Bits(0, 6).Bits(0, 4).Bits(0, 3);
  w.Bits(0, 2).Bits(ascLen, 8);  // ascLen as LatmValue
  config(w);
  w.Align();
  return w.bytes();
}

Bytes TwoLayers() {
  BitWriter w;
  w.Bit(false).Bit(false).Bit(true).Bits(0, 6).Bits(0, 4).Bits(1, 3);  // numLayer 1
  LcConfig(w);
  // frameLengthType 1 is followed by nine bits of frame length. Skipping any other number would
  // make the parser take the wrong bit for layer 1's useSameConfig.
  w.Bits(1, 3).Bits(0, 9);                        // frameLengthType 1, frameLength
  // With this bit set no configuration follows, so the first layer's 96000 and 2 channels are what
  // the state must still hold.
  w.Bit(true);                                    // layer 1: useSameConfig
  w.Bits(0, 3).Bits(0, 8).Bit(false).Bit(false);  // frameLengthType 0 ...
  w.Align();
  return w.bytes();
}

// Each layer's configuration overwrites the one before, so the expected result is the second
// layer's: 44100 doubled to 88200, with 6 channels. It comes out right only if the single bit
// after frameLengthType 6 is skipped exactly.
Bytes LayerWithOwnConfig() {
  BitWriter w;
  w.Bit(false).Bit(false).Bit(true).Bits(0, 6).Bits(0, 4).Bits(1, 3);
  LcConfig(w);
  w.Bits(6, 3).Bit(false);  // frameLengthType 6, one bit
  w.Bit(false);             // layer 1 has its own configuration: 5.1 at 44.1 kHz
  w.Bits(2, 5).Bits(4, 4).Bits(6, 4).Bits(0, 3);
  w.Bits(3, 3).Bits(0, 6);  // frameLengthType 3, six bits
  w.Align();
  return w.bytes();
}

// The first layer's GASpecificConfig depends on a core coder (14 bits of
// delay follow): read as frameLengthType and its fields, those bits would
// move the second layer's configuration.
Bytes CoreCoderDelayThenSecondLayer() {
  BitWriter w;
  w.Bit(false).Bit(false).Bit(true).Bits(0, 6).Bits(0, 4).Bits(1, 3);
  w.Bits(2, 5).Bits(3, 4).Bits(2, 4);             // AAC LC, 48 kHz, stereo
  // The delay is all ones so that a parser that ignored these fields would go visibly wrong: it
  // would read 011 as frameLengthType 3, skip six ones, and take the next one as useSameConfig,
  // ending with 96000 and 2 channels instead of 48000 and 1.
  w.Bit(false).Bit(true).Bits(0x3FFF, 14);        // frameLengthFlag, dependsOnCoreCoder, delay
  w.Bit(false);                                   // extensionFlag
  w.Bits(2, 3);                                   // frameLengthType 2: nothing
  w.Bit(false);                                   // layer 1: its own configuration
  w.Bits(2, 5).Bits(6, 4).Bits(1, 4).Bits(0, 3);  // 24 kHz, mono
  w.Bits(2, 3);
  w.Align();
  return w.bytes();
}

// channelConfiguration 0: a program_config_element (one front channel
// pair, a comment of two bytes) belongs to the configuration.
Bytes ProgramConfigThenSecondLayer() {
  BitWriter w;
  w.Bit(false).Bit(false).Bit(true).Bits(0, 6).Bits(0, 4).Bits(1, 3);
  w.Bits(2, 5).Bits(3, 4).Bits(0, 4);  // AAC LC, 48 kHz, channels in the PCE
  w.Bits(0, 3);                        // GASpecificConfig flags
  w.Bits(0, 4).Bits(1, 2).Bits(3, 4);  // element_instance_tag, object_type, index
  // Counts of front, side, back, LFE, associated data and coupling elements. The parser needs them
  // to know how many element entries follow; here only the one front entry does.
  w.Bits(1, 4).Bits(0, 4).Bits(0, 4).Bits(0, 2).Bits(0, 3).Bits(0, 4);  // one front element
  w.Bit(false).Bit(false).Bit(false);                                   // no mixdowns
  w.Bit(true).Bits(0, 4);                                               // a channel pair
  // The element has reached bit 71, so this adds a single bit. The comment's length byte then
  // starts at bit 72.
  w.Align();  // byte_alignment(): the configuration began on a byte boundary here
  w.Bits(2, 8).Bits(0x41, 8).Bits(0x42, 8);  // comment_field_bytes
  // The correct 24 kHz mono result, doubled to 48000, depends on the parser arriving exactly here
  // after the two comment bytes.
  w.Bits(2, 3);                              // frameLengthType 2
  w.Bit(false);
  w.Bits(2, 5).Bits(6, 4).Bits(1, 4).Bits(0, 3);  // layer 1: 24 kHz, mono
  w.Bits(2, 3);
  w.Align();
  return w.bytes();
}

// Eleven bytes: the 3-byte header and an 8-byte element, made of 45 bits of configuration padded
// to 6 bytes and 2 bytes of payload.
const Bytes kLcFrame = Loas(MuxElement(LcConfig));

// A frame counts only if its length leads exactly to the end of the buffer or to another syncword;
// otherwise the state stays untouched. Once the sync is accepted, a failing configuration leaves
// 48000 and 2 channels. In VersionOneConfigPastElementEnd the channel count is what tells this
// from a parsed configuration, which would give 48000 and 1. In the cut element, 0x17 0xFF holds
// type 2, index 15 and seven ones; filled up with zeros these make 0xFE0000, which is then
// doubled.
INSTANTIATE_TEST_SUITE_P(
    Rows, LatmTest,
    ::testing::ValuesIn(std::vector<LatmCase>{
        {"VersionZeroLcEndsExactly", kLcFrame, kOk, true, true, 96000, 2},
        {"FollowedByNextSyncword", Concat({kLcFrame, {0x56, 0xE0, 0x00}}), kOk, true, true, 96000,
         2},
        {"LeadingBytesAreSearched", Concat({{0x00, 0x56, 0x00}, kLcFrame}), kOk, true, true, 96000,
         2},
        {"LengthPointsNowhere", Concat({kLcFrame, {0x00, 0x00}}), kFail, false, false, 0, 0},
        {"LengthPointsPastEnd", Bytes(kLcFrame.begin(), kLcFrame.end() - 1), kFail, false, false, 0,
         0},
        {"UseSameStreamMux", Loas({0x80, 0x00, 0x00, 0x00}), kFail, false, true, 48000, 2},
        {"FourDE1Prefix", {0x4D, 0xE1, 0x00, 0x00}, kFail, true, false, 48000, 2},
        {"MuxVersionAFails", Loas({0x60, 0x00, 0x00, 0x00}), kFail, false, true, 48000, 2},
        {"VersionOneConfigFits",
         Loas(VersionOne(2, [](BitWriter& w) { w.Bits(2, 5).Bits(6, 4).Bits(1, 4).Bits(0, 3); })),
         kOk, true, true, 48000, 1},
        {"VersionOneConfigPastElementEnd",
         Loas(VersionOne(40, [](BitWriter& w) { w.Bits(2, 5).Bits(6, 4).Bits(1, 4).Bits(0, 3); })),
         kFail, false, true, 48000, 2},
        {"SecondLayerSameConfig", Loas(TwoLayers()), kOk, true, true, 96000, 2},
        {"LastLayerConfigStays", Loas(LayerWithOwnConfig()), kOk, true, true, 88200, 6},
        {"CoreCoderDelayIsPassedOver", Loas(CoreCoderDelayThenSecondLayer()), kOk, true, true,
         48000, 1},
        {"ProgramConfigElementIsPassedOver", Loas(ProgramConfigThenSecondLayer()), kOk, true, true,
         48000, 1},
        // 4-byte element ending inside samplingFrequency (top 7 of 24 bits).
        {"ConfigCutByElementLengthReadsZeros", Loas({0x20, 0x00, 0x17, 0xFF}), kOk, true, true,
         2 * 0xFE0000, 0},
        {"TooShortAfterSync", {0x56, 0xE0, 0x03, 0x00, 0x00, 0x00}, kFail, false, false, 0, 0},
        {"NoSync", Bytes(40, 0x55), kFail, false, false, 0, 0},
        {"OneByte", {0x56}, kFail, false, false, 0, 0},
    }),
    RowName<LatmCase>);

// The frame is valid and would give 96000, so a rate still at 0 shows that nothing was parsed,
// although the result is kOk.
TEST(Latm, AnalysedStreamStopsAtOnce) {
  auto state = MakeState();
  state->analysed = true;
  EXPECT_EQ(AnalyseLatm(kLcFrame.data(), 0, static_cast<int32_t>(kLcFrame.size()), *state), kOk);
  EXPECT_EQ(state->audio.sampleRate, 0);
}

TEST(Latm, FrameInsideLargerBufferIsBoundedByEnd) {
  // The frame sits in [3, 3 + size); bytes after end hold a false syncword.
  const Bytes data = Concat({{0xAA, 0xAA, 0xAA}, kLcFrame, {0x56, 0xE0, 0x01}});
  auto state = MakeState();
  // Both bounds are offsets from data.data(), and end is exclusive: 3 + 11 = 14, the index of the
  // 0x56 that follows the frame.
  const int32_t end = 3 + static_cast<int32_t>(kLcFrame.size());
  EXPECT_EQ(AnalyseLatm(data.data(), 3, end, *state), kOk);
  EXPECT_EQ(state->audio.sampleRate, 96000);
}

}  // namespace
}  // namespace velmora::es
