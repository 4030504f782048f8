// The PES header walk in caller mode.
#include "ts/pes_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "parser_fixture.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// Runs ParsePes over single transport packets and compares the fields it fills in, with table rows
// for start packets, continuations and refused packets, then checks ReadTimestamp on its own. The
// helper here sets the start flag and cuts the PES to what one packet can hold, so a row can
// describe a PES longer than its packet. Each row builds its packet through a function that the
// parameterised test calls before placing the bytes in a larger buffer.
Bytes StartPacket(const Bytes& pes, PacketOptions options = {}) {
  options.payloadUnitStart = true;
  const int room = PayloadCapacity(options);
  const Bytes head(pes.begin(), pes.begin() + std::min<long>(room, static_cast<long>(pes.size())));
  return MakePacket(0x100, 0, head, options);
}

// For a refused packet only result and discontinuity are compared; the other expected values of
// such a row are not looked at.
struct PesCase {
  std::string description;
  std::function<Bytes()> packet;
  Result result;
  bool pesStart;
  bool hasPts;
  int64_t pts;
  bool hasDts;
  // Without a DTS in the header this is the PTS value, as in PtsOnly, where both are 123456.
  int64_t dts;
  // Counted from the start of the packet, not of the buffer around it. Stuffing pushes a short PES
  // to the packet's end, so 100 elementary bytes start at 188 - 100 = 88.
  int32_t esOffset;
  // What the announced length leaves after the PES header, even if the packet carries less. It is
  // 0 for an unbounded PES and where no PES start is found.
  uint16_t esLength;
  bool discontinuity;
};

constexpr int64_t kMax33 = (1LL << 33) - 1;

const PesCase kPesCases[] = {
    {"PtsOnly", [] { return StartPacket(MakePes(Bytes(100, 1), {.pts = 123456})); }, kOk, true,
     true, 123456, false, 123456, 188 - 100, 100, false},
    {"PtsAndDts", [] { return StartPacket(MakePes(Bytes(100, 1), {.pts = 9000, .dts = 5400})); },
     kOk, true, true, 9000, true, 5400, 188 - 100, 100, false},
    {"NoTimestamps", [] { return StartPacket(MakePes(Bytes(50, 1))); }, kOk, true, false, 0, false,
     0, 188 - 50, 50, false},
    {"LargestPts", [] { return StartPacket(MakePes(Bytes(10, 1), {.pts = kMax33})); }, kOk, true,
     true, kMax33, false, kMax33, 188 - 10, 10, false},
    {"Unbounded", [] { return StartPacket(MakePes(Bytes(300, 1), {.bounded = false})); }, kOk, true,
     false, 0, false, 0, 4 + 9, 0, false},
    {"PrivateStream1Accepted",
     [] { return StartPacket(MakePes(Bytes(20, 1), {.streamId = 0xBD, .pts = 1})); }, kOk, true,
     true, 1, false, 1, 188 - 20, 20, false},
    {"PaddingRefused", [] { return StartPacket(MakePes(Bytes(20, 1), {.streamId = 0xBE})); }, kFail,
     true, false, 0, false, 0, 0, 0, false},
    {"Ecm", [] { return StartPacket(MakePes(Bytes(20, 1), {.streamId = 0xF0})); }, kFail, true,
     false, 0, false, 0, 0, 0, false},
    {"HeaderDataLength179Refused",
     [] { return StartPacket(MakePes(Bytes(1, 1), {.headerStuffing = 179})); }, kFail, true, false,
     0, false, 0, 0, 0, false},
    {"HeaderPastThePacketEnd",
     [] {
       PacketOptions o;
       // The adaptation field ends at 4 + 1 + 160 = 165, leaving 23 bytes for a header of 9 + 5 +
       // 100 = 114. The PTS lies in the first 14 and is still read, while esOffset stops at the
       // packet end, 188.
       o.adaptationLength = 160;
       return StartPacket(MakePes(Bytes(1, 1), {.pts = 7, .headerStuffing = 100}), o);
     },
     kOk, true, true, 7, false, 7, 188, 1, false},
    {"PrefixCutByThePacketEnd",
     [] {
       PacketOptions o;
       // The payload starts at 4 + 1 + 181 = 186. Two bytes cannot hold the three-byte prefix, so
       // the packet counts as having no PES start and is not refused.
       o.adaptationLength = 181;
       return StartPacket(MakePes(Bytes(1, 1)), o);  // only 00 00 fit
     },
     kOk, false, false, 0, false, 0, 186, 0, false},
    {"NotAStartCode",
     [] {
       Bytes pes = MakePes(Bytes(20, 1), {.pts = 1});
       // With the 00 00 01 prefix broken, the packet is reported like a continuation, and esOffset
       // is the first payload byte: 14 header and 20 data bytes put it at 188 - 34 = 154.
       pes[2] = 0x02;
       return StartPacket(pes);
     },
     kOk, false, false, 0, false, 0, 188 - 34, 0, false},
    {"Continuation", [] { return MakePacket(0x100, 1, Bytes(184, 0xAA)); }, kOk, false, false, 0,
     false, 0, 4, 0, false},
    {"ContinuationWithDiscontinuity",
     [] {
       PacketOptions o;
       o.discontinuity = true;
       return MakePacket(0x100, 1, Bytes(100, 0xAA), o);
     },
     kOk, false, false, 0, false, 0, 88, 0, true},
    {"AdaptationOnlyRefused",
     [] {
       PacketOptions o;
       o.adaptationOnly = true;
       // The flag is expected in the result although the packet is refused, so it has to be read
       // before the refusal.
       o.discontinuity = true;
       return MakePacket(0x100, 1, {}, o);
     },
     kFail, false, false, 0, false, 0, 0, 0, true},
    {"AdaptationLength184Refused",
     [] {
       Bytes p = MakePacket(0x100, 1, Bytes(10, 0), {.adaptationLength = 10});
       // A field of this length would end at 4 + 1 + 184 = 189, one byte past the packet.
       p[4] = 184;
       return p;
     },
     kFail, false, false, 0, false, 0, 0, 0, false},
};

class PesHeaderTest : public ::testing::TestWithParam<PesCase> {};

TEST_P(PesHeaderTest, ReadsTheHeader) {
  const PesCase& c = GetParam();
  const Bytes bytes = c.packet();
  ASSERT_EQ(bytes.size(), 188u);
  // The packet inside a larger buffer at an offset, the rest sentinel bytes.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[20 + 188]);
  std::memset(exact.get(), 0x5A, 20);
  std::memcpy(exact.get() + 20, bytes.data(), 188);

  CTsParser parser;
  PesHeaderInfo info{};
  EXPECT_EQ(parser.ParsePes(exact.get(), 20, info), c.result);
  EXPECT_EQ(info.discontinuity, c.discontinuity);
  if (c.result != kOk) return;
  EXPECT_EQ(info.pesStart, c.pesStart);
  EXPECT_EQ(info.hasPts, c.hasPts);
  EXPECT_EQ(info.hasDts, c.hasDts);
  if (c.hasPts) {
    EXPECT_EQ(info.pts, c.pts);
    EXPECT_EQ(info.dts, c.dts);
  }
  EXPECT_EQ(info.esOffset, c.esOffset);
  EXPECT_EQ(info.esLength, c.esLength);
}

INSTANTIATE_TEST_SUITE_P(Headers, PesHeaderTest, ::testing::ValuesIn(kPesCases), ByDescription());

TEST(TimestampTest, ReadsTheValueBitsOnly) {
  // Only the prefix 0010 and the three marker bits are set, so a result other than 0 means one of
  // them leaked into the value.
  const uint8_t zero[5] = {0x21, 0x00, 0x01, 0x00, 0x01};
  EXPECT_EQ(ReadTimestamp(zero), 0);
  const uint8_t ones[5] = {0x2F, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ReadTimestamp(ones), kMax33);
  // The last value needs bit 32, which is stored in the first byte next to the prefix.
  for (int64_t v : {1LL, 0x12345678LL, 0x1FEDCBA98LL}) {
    const Bytes b = EncodeTimestamp(2, v);
    EXPECT_EQ(ReadTimestamp(b.data()), v);
  }
}

}  // namespace
}  // namespace velmora::ts::testing
