// Reassembly of subtitle PES packets from transport packets.
#include <gtest/gtest.h>

#include <numeric>

#include "support/ts_writer.h"
#include "ts/pes_assembly.h"

namespace velmora::testing {
namespace {

using ts::Assemble;
using ts::PesAssembly;

// Feeds 188-byte transport packets one at a time to Assemble and checks when a PES payload is
// handed out, held back or given up. The fixture owns one PesAssembly that keeps its state between
// feeds, so the order of the packets and their continuity counters are part of what a test sets
// up. kOk means a payload is ready in the assembly, while kFail covers waiting, ignoring and
// abandoning alike, so the tests tell those apart by length and started. Tests that go on after a
// finished payload call ClearDecoded before the next feed.
constexpr uint16_t kPid = 0x200;

// The bytes count up from first and wrap at 256, so a lost byte shows in a comparison, and a
// different first keeps the payloads of two PES packets apart.
Bytes Elementary(size_t size, uint8_t first = 0) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// A private_stream_1 PES start packet with a PTS, padded with adaptation
// stuffing when short.
Bytes StartPacket(uint8_t cc, const Bytes& elementary, int64_t pts, bool bounded = true,
                  int announcedExtra = 0) {
  PesOptions options;
  options.streamId = 0xBD;
  options.pts = pts;
  options.bounded = bounded;
  Bytes pes = MakePes(elementary, options);
  if (bounded && announcedExtra != 0) {
    // The length in bytes 4 and 5, high byte first, counts what follows it: with 150 elementary
    // bytes, 3 header bytes and a 5-byte PTS it is 158. An extra of -10 makes it 148, so 140
    // elementary bytes are announced while the packet still carries 150.
    const int length = ((pes[4] << 8) | pes[5]) + announcedExtra;
    pes[4] = static_cast<uint8_t>(length >> 8);
    pes[5] = static_cast<uint8_t>(length);
  }
  PacketOptions packet;
  packet.payloadUnitStart = true;
  return MakePacket(kPid, cc, pes, packet);
}

// A full continuation takes 184 bytes, the 188 of a packet less its 4-byte header. Options that
// need an adaptation field leave less room.
Bytes ContinuationPacket(uint8_t cc, const Bytes& bytes, PacketOptions options = {}) {
  return MakePacket(kPid, cc, bytes, options);
}

class PesAssemblyTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test feeds packets into an
  // assembly whose allocation failed.
  void SetUp() override { ASSERT_TRUE(assembly_.Allocate()); }
  // Assemble is given a pointer and no size, so the bytes passed in have to hold one whole packet.
  Result Feed(const Bytes& packet) { return Assemble(packet.data(), assembly_); }
  Bytes Payload() const {
    return Bytes(assembly_.payload.get(), assembly_.payload.get() + assembly_.length);
  }

  PesAssembly assembly_;
};

TEST_F(PesAssemblyTest, ABoundedPesThatFitsOnePacketIsCompleteAtOnce) {
  const Bytes data = Elementary(150);
  // The 9 fixed header bytes, the 5-byte PTS and 150 elementary bytes come to 164, below the 184 a
  // packet can carry, so the announced length is reached within the first feed.
  EXPECT_EQ(Feed(StartPacket(3, data, 900000)), kOk);
  EXPECT_EQ(Payload(), data);
  EXPECT_EQ(assembly_.pts, 900000);
  EXPECT_TRUE(assembly_.hasPts);
  EXPECT_EQ(assembly_.lastContinuity, 3);
}

TEST_F(PesAssemblyTest, ABoundedPesOverSeveralPacketsCompletesOnItsLastByte) {
  const Bytes data = Elementary(400);
  PesOptions options;
  options.streamId = 0xBD;
  options.pts = 1234;
  uint8_t cc = 14;  // crosses the counter wrap 15 -> 0
  const Bytes packets = PesPackets(kPid, MakePes(data, options), cc);
  // 14 header bytes and 400 elementary bytes make 414, split into 184, 184 and 46. The slices
  // below rely on exactly three packets, hence the fatal check.
  ASSERT_EQ(packets.size(), 3u * 188);
  EXPECT_EQ(Feed(Bytes(packets.begin(), packets.begin() + 188)), kFail);
  EXPECT_EQ(Feed(Bytes(packets.begin() + 188, packets.begin() + 376)), kFail);
  EXPECT_EQ(Feed(Bytes(packets.begin() + 376, packets.end())), kOk);
  EXPECT_EQ(Payload(), data);
}

TEST_F(PesAssemblyTest, AnUnboundedPesEndsAtTheNextStartWhichIsHeldBack) {
  // 170 bytes and the 14-byte header fill the 184-byte payload exactly, so the start packet needs
  // no stuffing.
  const Bytes first = Elementary(170, 0);
  EXPECT_EQ(Feed(StartPacket(0, first, 1000, /*bounded=*/false)), kFail);
  const Bytes more = Elementary(184, 7);
  EXPECT_EQ(Feed(ContinuationPacket(1, more)), kFail);
  const Bytes second = Elementary(60, 100);
  // This start ends the unbounded PES, which is returned now with its own PTS of 1000. Its own 60
  // bytes are kept aside, because the payload still holds what the caller has to decode.
  EXPECT_EQ(Feed(StartPacket(2, second, 5000)), kOk);
  Bytes expected = first;
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(Payload(), expected);
  EXPECT_EQ(assembly_.pts, 1000);

  // The caller decodes and clears; the held start then becomes the current
  // PES with its own time stamp and announced length, and is handed out when
  // the start after it arrives.
  assembly_.ClearDecoded();
  EXPECT_EQ(Feed(StartPacket(3, Elementary(30), 9000)), kOk);
  EXPECT_EQ(Payload(), second);
  EXPECT_EQ(assembly_.pts, 5000);
  EXPECT_EQ(assembly_.expectedLength, 60);
  // The start just fed has moved into the held place, so its PTS is found here while pts still
  // belongs to the PES being handed out.
  EXPECT_EQ(assembly_.heldPts, 9000);
}

TEST_F(PesAssemblyTest, TheFirstStartWithoutAPtsIsRefused) {
  PesOptions options;
  options.streamId = 0xBD;
  PacketOptions packet;
  packet.payloadUnitStart = true;
  EXPECT_EQ(Feed(MakePacket(kPid, 0, MakePes(Elementary(20), options), packet)), kFail);
  // The state is checked as well as the result, because kFail is also the answer for a PES that is
  // merely waiting for more packets.
  EXPECT_FALSE(assembly_.started);
  EXPECT_EQ(assembly_.length, 0);
}

// A start packet's counter and that of the packet after it. A false taken stands for two outcomes,
// a repeat that is ignored or a PES that is abandoned, and the test tells them apart by comparing
// the two counters.
struct ContinuityCase {
  const char* description;
  uint8_t firstCc;
  uint8_t nextCc;
  bool discontinuity;
  bool taken;  // the continuation is appended
};

class Continuity : public PesAssemblyTest, public ::testing::WithParamInterface<ContinuityCase> {};

TEST_P(Continuity, DecidesWhetherAContinuationBelongsToThePes) {
  const ContinuityCase& c = GetParam();
  // The PES is unbounded so that no announced length can end it and the continuity rules alone
  // decide.
  ASSERT_EQ(Feed(StartPacket(c.firstCc, Elementary(170), 90, /*bounded=*/false)), kFail);
  PacketOptions options;
  options.discontinuity = c.discontinuity;
  // The discontinuity flag needs an adaptation field of two bytes, its length and its flags, which
  // leaves 184 - 2 = 182 bytes of payload.
  const Bytes more = Elementary(c.discontinuity ? 182 : 184, 3);
  EXPECT_EQ(Feed(ContinuationPacket(c.nextCc, more, options)), kFail);
  if (c.taken) {
    EXPECT_EQ(assembly_.length, static_cast<int32_t>(170 + more.size()));
    EXPECT_TRUE(assembly_.started);
  } else if (c.nextCc == c.firstCc) {
    EXPECT_EQ(assembly_.length, 170);  // a repeat changes nothing
    EXPECT_TRUE(assembly_.started);
  } else {
    EXPECT_EQ(assembly_.length, 0);  // abandoned
    EXPECT_FALSE(assembly_.started);
    // Continuations are refused until a start with a PTS arrives.
    EXPECT_EQ(Feed(ContinuationPacket((c.nextCc + 1) & 15, Elementary(184))), kFail);
    // The counter just fed was the next in sequence, so the refusal comes from the abandoned state
    // and not from a second gap.
    EXPECT_EQ(assembly_.length, 0);
  }
}

// In DiscontinuityAbandons the counters 4 and 5 are in sequence, so the flag alone ends the PES
// there.
INSTANTIATE_TEST_SUITE_P(Counters, Continuity,
                         ::testing::Values(ContinuityCase{"NextCounter", 4, 5, false, true},
                                           ContinuityCase{"WrapFifteenToZero", 15, 0, false, true},
                                           ContinuityCase{"RepeatIsIgnored", 6, 6, false, false},
                                           ContinuityCase{"LostPacketAbandons", 4, 6, false, false},
                                           ContinuityCase{"BackwardsAbandons", 9, 8, false, false},
                                           ContinuityCase{"DiscontinuityAbandons", 4, 5, true,
                                                          false}),
                         [](const auto& row) { return std::string(row.param.description); });

TEST_F(PesAssemblyTest, AnAdaptationOnlyPacketChangesNothingNotEvenTheCounter) {
  ASSERT_EQ(Feed(StartPacket(2, Elementary(170), 90, /*bounded=*/false)), kFail);
  PacketOptions adaptation;
  adaptation.adaptationOnly = true;
  EXPECT_EQ(Feed(MakePacket(kPid, 3, {}, adaptation)), kFail);
  // Had the 3 been stored, the packet with counter 4 below would be appended instead of dropping
  // the PES.
  EXPECT_EQ(assembly_.lastContinuity, 2);
  EXPECT_EQ(assembly_.length, 170);
  // Its counter did advance, so the next payload packet (4) looks like a loss.
  EXPECT_EQ(Feed(ContinuationPacket(4, Elementary(184))), kFail);
  EXPECT_EQ(assembly_.length, 0);
}

TEST_F(PesAssemblyTest, TheAnnouncedLengthEndsThePesAndTheBytesAfterItAreDropped) {
  // The header announces fewer bytes than the packet carries, and the PID's
  // packets run on past it up to the next start (stray bytes in captures).
  const Bytes data = Elementary(150);
  EXPECT_EQ(Feed(StartPacket(0, data, 90, /*bounded=*/true, /*announcedExtra=*/-10)), kOk);
  EXPECT_EQ(Payload(), Bytes(data.begin(), data.begin() + 140));
  EXPECT_EQ(assembly_.pts, 90);
  assembly_.ClearDecoded();
  EXPECT_EQ(Feed(ContinuationPacket(1, Elementary(184))), kFail);
  // Counter 1 follows 0 correctly, yet nothing is appended: once the announced length is reached,
  // bytes are dropped until a new start.
  EXPECT_EQ(assembly_.length, 0);
  const Bytes next = Elementary(40, 9);
  EXPECT_EQ(Feed(StartPacket(2, next, 180)), kOk);
  EXPECT_EQ(Payload(), next);
  EXPECT_EQ(assembly_.pts, 180);
}

TEST_F(PesAssemblyTest, APesCutShortOfItsAnnouncedLengthIsDroppedAtTheNextStart) {
  const Bytes data = Elementary(400);
  PesOptions options;
  options.streamId = 0xBD;
  options.pts = 90;
  uint8_t cc = 0;
  const Bytes packets = PesPackets(kPid, MakePes(data, options), cc);
  EXPECT_EQ(Feed(Bytes(packets.begin(), packets.begin() + 188)), kFail);
  // Its other packets never came; the next PES is whole and taken at once.
  const Bytes next = Elementary(60, 5);
  // kOk belongs to the new PES here. The 170 of 400 bytes gathered before are thrown away, and as
  // nothing is waiting for the caller the new start goes straight into the payload instead of
  // being held.
  EXPECT_EQ(Feed(StartPacket(1, next, 9000)), kOk);
  EXPECT_EQ(Payload(), next);
  EXPECT_EQ(assembly_.pts, 9000);
  EXPECT_EQ(assembly_.heldLength, 0);
}

// A padding PES (stream_id 0xBE, no optional header) on the subtitle PID.
Bytes PaddingStartPacket(uint8_t cc) {
  // The length 0x0100 announces 256 bytes, of which 184 - 6 = 178 fit in this packet, so 78 are
  // left for a continuation.
  Bytes pes{0x00, 0x00, 0x01, 0xBE, 0x01, 0x00};
  pes.resize(184, 0xFF);
  PacketOptions packet;
  packet.payloadUnitStart = true;
  return MakePacket(kPid, cc, pes, packet);
}

TEST_F(PesAssemblyTest, APaddingPesEndsAnUnboundedPesAndIsNotTaken) {
  const Bytes first = Elementary(170);
  ASSERT_EQ(Feed(StartPacket(0, first, 1000, /*bounded=*/false)), kFail);
  // kOk refers to the subtitle PES that the padding start has ended; nothing of the padding itself
  // is held.
  EXPECT_EQ(Feed(PaddingStartPacket(1)), kOk);
  EXPECT_EQ(Payload(), first);
  EXPECT_EQ(assembly_.heldLength, 0);
  assembly_.ClearDecoded();
  EXPECT_EQ(Feed(ContinuationPacket(2, Elementary(184))), kFail);  // the padding's rest
  EXPECT_EQ(assembly_.length, 0);
  const Bytes next = Elementary(30, 1);
  EXPECT_EQ(Feed(StartPacket(3, next, 2000)), kOk);
  EXPECT_EQ(Payload(), next);
}

TEST_F(PesAssemblyTest, APaddingPesAfterAPesCutShortLeavesNothingToDecode) {
  const Bytes data = Elementary(400);
  PesOptions options;
  options.streamId = 0xBD;
  options.pts = 90;
  uint8_t cc = 0;
  const Bytes packets = PesPackets(kPid, MakePes(data, options), cc);
  EXPECT_EQ(Feed(Bytes(packets.begin(), packets.begin() + 188)), kFail);
  // The same padding start gives kOk after an unbounded PES. Here only 170 of the 400 announced
  // bytes have come, so the PES is dropped and there is nothing to return.
  EXPECT_EQ(Feed(PaddingStartPacket(1)), kFail);
  EXPECT_EQ(assembly_.length, 0);
  EXPECT_TRUE(assembly_.started);  // the next start needs no PTS
}

TEST_F(PesAssemblyTest, ADataFieldBeyondTheBufferIsAbandonedNotOverrun) {
  ASSERT_EQ(Feed(StartPacket(0, Elementary(170), 90, /*bounded=*/false)), kFail);
  uint8_t cc = 1;
  int32_t fed = 170;
  // Starting from kOk makes the check after the loop fail if the loop never runs.
  Result last = kOk;
  // The loop ends with the last continuation that still fits whole, so 184 bytes more would cross
  // kAssemblyPayloadSize.
  while (fed + 184 <= ts::kAssemblyPayloadSize) {
    last = Feed(ContinuationPacket(cc, Elementary(184)));
    cc = (cc + 1) & 15;
    fed += 184;
  }
  EXPECT_EQ(last, kFail);
  EXPECT_EQ(assembly_.length, fed);
  // The counter is in sequence, so only the lack of room can cause the PES to be abandoned.
  EXPECT_EQ(Feed(ContinuationPacket(cc, Elementary(184))), kFail);
  EXPECT_EQ(assembly_.length, 0);
  EXPECT_FALSE(assembly_.started);
}

}  // namespace
}  // namespace velmora::testing
