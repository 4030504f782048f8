// Framing detection over runs of any size: complete, need more, or not a
// transport stream, with the bytes of undecided runs carried to the next.
#include <gtest/gtest.h>

#include "parser_fixture.h"
#include "ts/framing_detector.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

Bytes Tables() {
  uint8_t cc = 0;
  Bytes bytes = SectionPackets(0, MakePat(1, {{1, 0x100}}), cc);
  uint8_t pmtCc = 0;
  Append(bytes, SectionPackets(0x100, MakePmt(1, 0x101, {{0x06, 0x200, {}}}), pmtCc));
  return bytes;
}

struct DetectorCase {
  std::string description;
  Bytes stream;
  size_t piece;  // bytes per run
  Detection afterFirstRun;
  Detection atTheEnd;
  int32_t packetSize;  // when complete
};

Bytes StrayByteAt(size_t offset, Bytes bytes) {
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 0x5A);
  return bytes;
}

// Pseudo-random bytes (no period a stride could be measured on), then packets.
Bytes GarbageThenPackets(size_t garbage) {
  Bytes bytes;
  uint32_t state = 12345;
  for (size_t i = 0; i < garbage; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<uint8_t>(state >> 16));
  }
  Append(bytes, NullPackets(40));
  return bytes;
}

const DetectorCase kCases[] = {
    {"SevenPacketDatagramsDecideOnTheSecond", NullPackets(21), 7 * 188, Detection::kNeedMore,
     Detection::kComplete, 188},
    {"ASplitPacketDecidesLater", NullPackets(20), 100, Detection::kNeedMore, Detection::kComplete,
     188},
    {"AStrayByteAtOffset100", StrayByteAt(100, NullPackets(40)), 40 * 188 + 1, Detection::kComplete,
     Detection::kComplete, 188},
    {"AStrayByteAtOffset100InDatagrams", StrayByteAt(100, NullPackets(40)), 7 * 188,
     Detection::kNeedMore, Detection::kComplete, 188},
    {"GarbageLongerThanTheWindow", GarbageThenPackets(10000), 1316, Detection::kNeedMore,
     Detection::kComplete, 188},
    {"ZerosAreNoStream", Bytes(8000, 0x00), 1316, Detection::kNeedMore, Detection::kNotAStream, 0},
};

class FramingDetectorTest : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(FramingDetectorTest, DecidesWhenTheBytesAllow) {
  const DetectorCase& c = GetParam();
  FramingDetector detector;
  Detection last = Detection::kNeedMore;
  for (size_t at = 0; at < c.stream.size(); at += c.piece) {
    const size_t n = std::min(c.piece, c.stream.size() - at);
    last = detector.Feed(c.stream.data() + at, static_cast<int32_t>(n));
    if (at == 0) {
      EXPECT_EQ(last, c.afterFirstRun);
    }
    if (last != Detection::kNeedMore) break;
  }
  EXPECT_EQ(last, c.atTheEnd);
  if (last == Detection::kComplete) {
    EXPECT_EQ(detector.structure().packetSize, c.packetSize);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FramingDetectorTest, ::testing::ValuesIn(kCases), ByDescription());

// The probe of a live source: the first datagram alone holds too few packets
// to decide on; its packets (here the PAT) are not lost when the second
// decides.
TEST(ProbeInDatagrams, TheFirstDatagramOfSevenPacketsIsKept) {
  Bytes stream = Tables();
  Append(stream, NullPackets(40));
  CTsParser parser;
  EXPECT_TRUE(ProbeInPieces(parser, stream, 7 * 188));
  EXPECT_TRUE(parser.framingKnown());
  ASSERT_EQ(parser.patPrograms().size(), 1u);
  EXPECT_EQ(parser.programs().size(), 1u);
  EXPECT_TRUE(parser.analysisDone());
}

}  // namespace
}  // namespace velmora::ts::testing
