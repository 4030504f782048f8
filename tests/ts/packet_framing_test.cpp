// Framing detection and the cutting of buffers into packets.
#include "ts/packet_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "parser_fixture.h"
#include "ts/ts_packet.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// count packets with distinct PIDs and payload bytes, so any mix-up shows.
Bytes NumberedPackets(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    Bytes payload(184);
    // The mask keeps payload bytes below 0x40, so none equals the sync byte 0x47 and a payload
    // cannot be taken for a packet start. For i = 1 and k = 60 the value is 67 & 0x3F = 3.
    for (size_t k = 0; k < payload.size(); ++k)
      payload[k] = static_cast<uint8_t>((i * 7 + k) & 0x3F);
    Append(out, MakePacket(static_cast<uint16_t>(0x100 + i), static_cast<uint8_t>(i), payload));
  }
  return out;
}

// Makes a header of 36 bytes: 12 fixed, 8 for two CSRCs, 4 for the extension head and 12 for its
// three words.
RtpOptions RtpWithCsrcAndExtension() {
  RtpOptions o;
  o.csrcs = {0x01020304, 0x05060708};
  o.extension = true;
  o.extensionWords = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC};
  return o;
}

// The fields after detected are compared just for cases that are detected; the others leave them
// at 0.
struct DetectionCase {
  std::string description;
  std::function<Bytes()> make;
  bool detected;
  int32_t framing;
  int32_t packetSize;
  int32_t syncOffset;
  int32_t packetsPerDatagram;
  int32_t rtpHeaderLength;
};

// The filler is zero and holds no sync byte, so the expected syncOffset is simply count.
Bytes WithLeadingBytes(int count, const Bytes& packets) {
  Bytes out(static_cast<size_t>(count), 0x00);
  Append(out, packets);
  return out;
}

// The OffsetTen pair marks the threshold away from offset 0: ten sync bytes in a row are enough
// and nine are not, while the same nine packets pass at offset 0. Prefixed192 reports a packetSize
// of 188, as the four prefix bytes are not counted in it.
const DetectionCase kDetectionCases[] = {
    {"Plain188", [] { return NumberedPackets(9); }, true, FramingPlain, 188, 0, 0, 0},
    {"Plain204", [] { return ToPadded(NumberedPackets(9)); }, true, FramingPlain, 204, 0, 0, 0},
    {"Prefixed192", [] { return ToPrefixed(NumberedPackets(9)); }, true, FramingPrefixed, 188, 0, 0,
     0},
    {"OffsetTenConfirmed", [] { return WithLeadingBytes(10, NumberedPackets(10)); }, true,
     FramingPlain, 188, 10, 0, 0},
    {"OffsetTenTooFewSyncs", [] { return WithLeadingBytes(10, NumberedPackets(9)); }, false, 0, 0,
     0, 0, 0},
    {"RtpSevenPackets", [] { return ToRtp(NumberedPackets(7), 7); }, true, FramingRtp, 188, 0, 7,
     12},
    {"RtpCsrcAndExtension", [] { return ToRtp(NumberedPackets(7), 7, RtpWithCsrcAndExtension()); },
     true, FramingRtp, 188, 0, 7, 12 + 8 + 4 + 12},
    {"RtpPayloadType96Fails",
     [] {
       // Same packets and grouping as RtpSevenPackets, so the payload type alone makes the
       // difference. MPEG transport streams have the static type 33.
       RtpOptions o;
       o.payloadType = 96;
       return ToRtp(NumberedPackets(7), 7, o);
     },
     false, 0, 0, 0, 0, 0},
    // Nine sync bytes at 188 after the first confirm plain framing before the
    // RTP test is reached.
    {"RtpTenPacketsLooksPlain", [] { return ToRtp(NumberedPackets(10), 10); }, true, FramingPlain,
     188, 12, 0, 0},
    // A constant 12-byte header before every packet reads as 200-byte packets.
    {"RtpOnePacketPerDatagramLooksPlain200", [] { return ToRtp(NumberedPackets(12), 1); }, true,
     FramingPlain, 200, 12, 0, 0},
    {"NoSyncFails", [] { return Bytes(4000, 0x00); }, false, 0, 0, 0, 0, 0},
    {"OnePacketFails", [] { return NumberedPackets(1); }, false, 0, 0, 0, 0, 0},
    {"EmptyFails", [] { return Bytes(); }, false, 0, 0, 0, 0, 0},
};

class DetectionTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTest, FindsTheFraming) {
  const DetectionCase& c = GetParam();
  // An exact-size heap copy, so a read past the end shows under ASan.
  const Bytes bytes = c.make();
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  PacketStructure s{};
  RtpHeaderInfo reference{};
  ASSERT_EQ(DetectPacketStructure(exact.get(), static_cast<int32_t>(bytes.size()), s, reference),
            c.detected);
  if (!c.detected) return;
  EXPECT_EQ(s.framing, c.framing);
  EXPECT_EQ(s.packetSize, c.packetSize);
  EXPECT_EQ(s.syncOffset, c.syncOffset);
  EXPECT_EQ(s.packetsPerDatagram, c.packetsPerDatagram);
  EXPECT_EQ(s.rtpHeaderLength, c.rtpHeaderLength);
  // The reference header matters for RTP alone, where its SSRC later tells our datagrams from
  // those of other senders.
  if (c.framing == FramingRtp) {
    EXPECT_EQ(reference.ssrc, RtpOptions{}.ssrc);
  }
}

INSTANTIATE_TEST_SUITE_P(Framings, DetectionTest, ::testing::ValuesIn(kDetectionCases),
                         ByDescription());

TEST(RtpHeaderTest, ReadsFieldsAndLength) {
  RtpOptions o = RtpWithCsrcAndExtension();
  // The marker shares a byte with the payload type, so a parser that did not mask it off would
  // read 0xA1 instead of 33.
  o.marker = true;
  o.sequenceNumber = 0xA1B2;
  o.timestamp = 0x01020304;
  const Bytes h = MakeRtpHeader(o);
  const RtpHeaderInfo info = ParseRtpHeader(h.data(), static_cast<int32_t>(h.size()));
  EXPECT_EQ(info.headerLength, 36);
  EXPECT_EQ(info.payloadType, 33);
  EXPECT_EQ(info.sequenceNumber, 0xA1B2);
  EXPECT_EQ(info.timestamp, 0x01020304u);
  EXPECT_EQ(info.ssrc, o.ssrc);
}

TEST(RtpHeaderTest, CutHeaderReadsMissingBytesAsZero) {
  const Bytes h = MakeRtpHeader(RtpWithCsrcAndExtension());
  // Cut before the extension length: the length read is a lower bound above
  // the bytes available.
  const RtpHeaderInfo info = ParseRtpHeader(h.data(), 21);
  // The fixed part, two CSRCs and the extension head already make 12 + 8 + 4 = 24 bytes without
  // any extension words. A caller can thus tell a cut header by a length greater than the bytes it
  // has.
  EXPECT_GT(info.headerLength, 21);
}

// Collects the packets a framer hands on, as copies.
struct Collector {
  std::vector<Bytes> packets;
  // position is the offset of the packet's sync byte in buffer. The copy is needed because the
  // buffer belongs to the framer or to its caller and need not outlive the call.
  void operator()(const uint8_t* buffer, int32_t position) {
    packets.emplace_back(buffer + position, buffer + position + kPacketSize);
  }
};

// The framings add bytes around the packets but leave the packets themselves alone, so one
// comparison with the originals serves them all.
struct CutCase {
  std::string description;
  std::function<Bytes(const Bytes&)> frame;  // 188-byte packets to the framed stream
};

const CutCase kCutCases[] = {
    {"Plain188", [](const Bytes& p) { return p; }},
    {"Plain204", [](const Bytes& p) { return ToPadded(p); }},
    {"Prefixed192", [](const Bytes& p) { return ToPrefixed(p); }},
    {"Rtp", [](const Bytes& p) { return ToRtp(p, 7); }},
    {"RtpCsrcAndExtension", [](const Bytes& p) { return ToRtp(p, 7, RtpWithCsrcAndExtension()); }},
};

class CutTest : public ::testing::TestWithParam<CutCase> {
 protected:
  void SetUp() override {
    // 21 packets fill three RTP datagrams of seven.
    packets_ = NumberedPackets(21);
    stream_ = GetParam().frame(packets_);
    RtpHeaderInfo reference{};
    // Detection sees the whole stream even when the test later feeds it in pieces, so these tests
    // cover cutting alone.
    ASSERT_TRUE(DetectPacketStructure(stream_.data(), static_cast<int32_t>(stream_.size()),
                                      structure_, reference));
    framer_.Configure(structure_, reference);
  }

  // Feeds the stream in pieces and checks every packet arrived once, whole,
  // in order.
  void FeedInPieces(const std::vector<size_t>& cuts) {
    Collector collector;
    size_t at = 0;
    // Runs once more than there are cuts, the last round taking the rest. No cuts give one piece
    // with the whole stream; {100} gives bytes 0 to 99 and then those from 100 to the end.
    for (size_t k = 0; k <= cuts.size(); ++k) {
      const size_t end = k < cuts.size() ? cuts[k] : stream_.size();
      // Each piece in its own exact-size allocation.
      Bytes piece(stream_.begin() + static_cast<long>(at),
                  stream_.begin() + static_cast<long>(end));
      framer_.Cut(piece.data(), static_cast<int32_t>(piece.size()), collector);
      at = end;
    }
    // Must be fatal, as the loop below reads packets_ by the index of the collected packet.
    ASSERT_EQ(collector.packets.size(), 21u);
    for (size_t i = 0; i < collector.packets.size(); ++i) {
      ASSERT_EQ(collector.packets[i], Bytes(packets_.begin() + static_cast<long>(188 * i),
                                            packets_.begin() + static_cast<long>(188 * (i + 1))))
          << "packet " << i;
    }
    // The tests feed the stream again through the same framer, so anything left over would run
    // into the next round.
    EXPECT_EQ(framer_.carryLength(), 0);
    EXPECT_EQ(framer_.pending(), 0);
  }

  Bytes packets_;
  Bytes stream_;
  PacketStructure structure_{};
  PacketFramer framer_;
};

TEST_P(CutTest, WholeBuffer) { FeedInPieces({}); }

// Puts the cut at each position inside packets, prefixes, padding and RTP headers. The framer is
// not configured again between rounds.
TEST_P(CutTest, SplitAtEveryByte) {
  for (size_t cut = 1; cut < stream_.size(); ++cut) {
    SCOPED_TRACE(cut);
    FeedInPieces({cut});
    // A failed ASSERT returns from FeedInPieces alone, so the loop has to stop itself or it would
    // repeat the failure for thousands of cuts.
    if (HasFatalFailure()) return;
  }
}

// Pieces shorter than the bytes missing from a carried packet.
TEST_P(CutTest, SmallPieces) {
  // With 1, 3 or 11 bytes a carried packet is completed over many calls. 187 and 189 miss the
  // packet length by one, so for plain packets the cut drifts by a byte from piece to piece.
  for (size_t piece : {1u, 3u, 11u, 100u, 187u, 189u, 250u}) {
    SCOPED_TRACE(piece);
    std::vector<size_t> cuts;
    for (size_t at = piece; at < stream_.size(); at += piece) cuts.push_back(at);
    FeedInPieces(cuts);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Framings, CutTest, ::testing::ValuesIn(kCutCases), ByDescription());

TEST(CutPlainTest, ResynchronisesAfterLostBytes) {
  Bytes packets = NumberedPackets(20);
  // Ten intact packets come before the gap, enough for the framing to be detected.
  Bytes stream(packets.begin(), packets.begin() + 188 * 10);
  stream.insert(stream.end(), {0x00, 0x11, 0x22});  // garbage without a sync byte
  stream.insert(stream.end(), packets.begin() + 188 * 10, packets.end());
  PacketStructure s{};
  RtpHeaderInfo reference{};
  ASSERT_TRUE(
      DetectPacketStructure(stream.data(), static_cast<int32_t>(stream.size()), s, reference));
  PacketFramer framer;
  framer.Configure(s, reference);
  Collector collector;
  framer.Cut(stream.data(), static_cast<int32_t>(stream.size()), collector);
  ASSERT_EQ(collector.packets.size(), 20u);
  // Packet 10 is the first after the garbage, with PID 0x100 + 10. Together with the count of 20
  // this shows that resynchronising costs no packet here.
  EXPECT_EQ(PacketPid(collector.packets[10].data()), 0x10A);
}

TEST(CutPlainTest, BufferEndingAtPacketBoundaryCarriesNothing) {
  const Bytes stream = NumberedPackets(10);
  // Given by hand, so the test does not depend on detection.
  PacketStructure s{FramingPlain, 0, 188, 0, 0};
  PacketFramer framer;
  framer.Configure(s, {});
  Collector collector;
  // Memory goes on after the fourth packet, but the length ends there. The framer must go by the
  // length and not look for the next sync byte.
  framer.Cut(stream.data(), 188 * 4, collector);
  EXPECT_EQ(framer.pending(), 0);
  EXPECT_EQ(collector.packets.size(), 4u);
}

// RTP datagrams whose headers claim more bytes than there are.
class RtpHostileTest : public ::testing::Test {
 protected:
  // good_ holds 14 packets in two datagrams. s_ is kept so that tests can configure the framer
  // afresh with the same structure.
  void SetUp() override {
    good_ = ToRtp(NumberedPackets(14), 7);
    RtpHeaderInfo reference{};
    ASSERT_TRUE(
        DetectPacketStructure(good_.data(), static_cast<int32_t>(good_.size()), s_, reference));
    framer_.Configure(s_, reference);
  }
  // Returns the running total over the calls, not the packets of this one: feeding good_ twice
  // gives 14 and then 28.
  size_t Feed(const Bytes& bytes) {
    Bytes exact(bytes);
    framer_.Cut(exact.data(), static_cast<int32_t>(exact.size()), collector_);
    return collector_.packets.size();
  }
  Bytes good_;
  PacketStructure s_{};
  PacketFramer framer_;
  Collector collector_;
};

TEST_F(RtpHostileTest, ExtensionLengthBeyondTheBufferIsDropped) {
  Bytes stream = good_;
  Bytes broken = MakeRtpHeader({});
  broken[0] |= 0x10 | 0x0F;  // X bit and 15 CSRCs, but the bytes end here
  // The 60 bytes are the 15 CSRCs of four bytes each, which puts the extension head where the
  // parser will look for it.
  broken.insert(broken.end(), 60, 0x00);
  broken.insert(broken.end(), {0xBE, 0xDE, 0xFF, 0xFF});  // 65535 extension words
  Append(stream, broken);
  EXPECT_EQ(Feed(stream), 14u);
  // The header claims 12 + 60 + 4 + 65535 * 4 = 262216 bytes. What is kept has to stay within the
  // carry buffer whatever the claim.
  EXPECT_LE(framer_.carryLength(), PacketFramer::kCarrySize);
  // The next buffer starts a clean datagram.
  framer_.Configure(s_, ParseRtpHeader(good_.data(), 12));
  EXPECT_EQ(Feed(good_), 28u);
}

TEST_F(RtpHostileTest, CutHeaderLongerThanCarryIsDropped) {
  RtpOptions o;
  o.extension = true;
  o.extensionWords.assign(60, 0x11111111);  // 12 + 4 + 240 bytes of header
  const Bytes longHeader = ToRtp(NumberedPackets(2), 2, o);
  Bytes first = good_;
  // 100 of the 256 header bytes are in this buffer and the other 156 come with the next one.
  first.insert(first.end(), longHeader.begin(), longHeader.begin() + 100);  // cut in the header
  EXPECT_EQ(Feed(first), 14u);
  EXPECT_EQ(framer_.carryLength(), 100);
  // The rest of the long datagram is lost; the good datagrams after it arrive.
  Bytes second(longHeader.begin() + 100, longHeader.end());
  Append(second, good_);
  // 14 from before and 14 from good_. The two packets of the long datagram are missing because its
  // header could not be put together across the buffers.
  EXPECT_EQ(Feed(second), 28u);
  EXPECT_EQ(framer_.carryLength(), 0);
}

TEST_F(RtpHostileTest, LongHeaderInsideOneBufferIsRead) {
  RtpOptions o;
  o.extension = true;
  o.extensionWords.assign(60, 0x11111111);
  Bytes stream = good_;
  Append(stream, ToRtp(NumberedPackets(2), 2, o));
  // The same 256-byte header is no problem when it lies whole in one buffer, since it need not be
  // carried: 14 + 2 packets.
  EXPECT_EQ(Feed(stream), 16u);
}

TEST_F(RtpHostileTest, ForeignSsrcIsSkipped) {
  RtpOptions other;
  other.ssrc = 0x0BADF00D;
  Bytes stream = ToRtp(NumberedPackets(7), 7, other);
  // The foreign datagram comes first on purpose: the SSRC given to Configure decides, not the
  // first one met.
  Append(stream, good_);
  EXPECT_EQ(Feed(stream), 14u);
}

// Datagrams of another sender on the group between ours, whole or with
// their header cut at a buffer's end: none of their packets is taken.
TEST_F(RtpHostileTest, ForeignDatagramsBetweenOursAreSkipped) {
  RtpOptions other;
  other.ssrc = 0x0BADF00D;
  const Bytes all = NumberedPackets(21);
  // Takes packets 14 to 20, so the foreign PIDs are 0x10E to 0x114 and ours end at 0x10D. The PID
  // alone then shows whose packet was taken.
  const Bytes foreign = ToRtp(Bytes(all.begin() + 188 * 14, all.end()), 7, other);
  Bytes stream = good_;
  Append(stream, foreign);
  Append(stream, good_);
  // Tries each position up to 50 and then widens the step, to 3 at 100 and 21 at 1000, which keeps
  // the number of rounds small.
  for (size_t cut = 0; cut <= stream.size(); cut += 1 + cut / 50) {
    SCOPED_TRACE(cut);
    framer_.Configure(s_, ParseRtpHeader(good_.data(), 12));
    collector_.packets.clear();
    Feed(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
    Feed(Bytes(stream.begin() + static_cast<long>(cut), stream.end()));
    ASSERT_EQ(collector_.packets.size(), 28u);
    for (const Bytes& packet : collector_.packets) {
      ASSERT_LT(PacketPid(packet.data()), 0x100 + 14) << "a packet of the other sender";
    }
  }
}

// CutRuns hands on the packets Cut hands on, in runs: the same bytes in the
// same order, with the same losses of sync before each (only a run's first
// packet may follow one), over damage of every kind and pieces of any size.
struct RunCase {
  std::string description;
  std::function<Bytes(const Bytes&)> frame;
  // Distance from one packet to the next in the framed stream, used to place the damage.
  int stride;
};

const RunCase kRunCases[] = {
    {"Plain188", [](const Bytes& p) { return p; }, 188},
    {"Plain204", [](const Bytes& p) { return ToPadded(p); }, 204},
    {"Prefixed192", [](const Bytes& p) { return ToPrefixed(p); }, 192},
};

class CutRunsTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(CutRunsTest, HandOnWhatCutHandsOnWithTheSameLossesOfSync) {
  const RunCase& c = GetParam();
  Bytes stream = c.frame(NumberedPackets(400));
  // Damage: bytes inserted, bytes lost, a sync byte hit, a stray sync byte.
  stream.insert(stream.begin() + c.stride * 40 + 50, 77, 0x47);
  stream.erase(stream.begin() + c.stride * 120 + 10, stream.begin() + c.stride * 120 + 40);
  stream[static_cast<size_t>(c.stride) * 200] = 0x00;
  stream.insert(stream.begin() + c.stride * 300, 0x47);
  RtpHeaderInfo reference{};
  PacketStructure structure{};
  // 4000 bytes end well before the first damage, which lies beyond 40 strides (7520 bytes at the
  // smallest), so detection sees intact packets.
  ASSERT_TRUE(DetectPacketStructure(stream.data(), 4000, structure, reference));
  for (const size_t piece : {size_t{100}, size_t{188}, size_t{1000}, size_t{4096}, stream.size()}) {
    SCOPED_TRACE(piece);
    // Each framer keeps its own carried bytes and resync count, so the two ways of cutting need
    // one each, fed with identical pieces.
    PacketFramer each, runs;
    each.Configure(structure, reference);
    runs.Configure(structure, reference);
    // resyncs is the framer's total at the last packet seen. Subtracting it from the current total
    // gives the losses just before this packet: with 1 stored and a total of 2, one loss is
    // recorded.
    struct Seen {
      PacketFramer* framer;
      int64_t resyncs = 0;
      std::vector<std::pair<Bytes, int64_t>> packets;  // with the losses before it
    };
    Seen byPacket{&each, 0, {}}, byRun{&runs, 0, {}};
    int32_t longest = 0;
    for (size_t at = 0; at < stream.size(); at += piece) {
      const Bytes part(stream.begin() + static_cast<long>(at),
                       stream.begin() + static_cast<long>(std::min(at + piece, stream.size())));
      const auto length = static_cast<int32_t>(part.size());
      each.Cut(
          part.data(), length,
          [](void* context, const uint8_t* buffer, int32_t position) {
            auto& seen = *static_cast<Seen*>(context);
            // Read inside the callback, so the framer must have counted a loss before it hands on
            // the packet that follows it.
            const int64_t total = seen.framer->totalResyncs();
            seen.packets.emplace_back(Bytes(buffer + position, buffer + position + 188),
                                      total - seen.resyncs);
            seen.resyncs = total;
          },
          &byPacket);
      // The callback has no captures and gets a single pointer, so what it needs is bundled here.
      struct RunContext {
        Seen* seen;
        int32_t* longest;
      } context{&byRun, &longest};
      runs.CutRuns(
          part.data(), length,
          [](void* opaque, const uint8_t* buffer, int32_t position, int32_t count) {
            auto& run = *static_cast<RunContext*>(opaque);
            auto& seen = *run.seen;
            ASSERT_GE(count, 1);
            *run.longest = std::max(*run.longest, count);
            const int64_t total = seen.framer->totalResyncs();
            // The packets of a run lie a stride apart in one buffer. Later ones are recorded with
            // 0 losses, so a run reaching across a loss of sync would show up as a difference from
            // Cut.
            for (int32_t k = 0; k < count; ++k) {
              const uint8_t* packet = buffer + position + k * seen.framer->stride();
              seen.packets.emplace_back(Bytes(packet, packet + 188),
                                        k == 0 ? total - seen.resyncs : 0);
            }
            seen.resyncs = total;
          },
          &context);
    }
    // Guards the comparisons below, which two nearly empty lists would also pass; the damage may
    // cost a few of the 400 packets.
    ASSERT_GT(byPacket.packets.size(), 390u);
    ASSERT_EQ(byRun.packets.size(), byPacket.packets.size());
    for (size_t i = 0; i < byPacket.packets.size(); ++i) {
      ASSERT_EQ(byRun.packets[i], byPacket.packets[i]) << "packet " << i;
    }
    EXPECT_EQ(runs.totalResyncs(), each.totalResyncs());
    EXPECT_GE(runs.totalResyncs(), 3);
    // 1000 bytes span more than four strides even at 204, whereas pieces of 100 or 188 bytes are
    // too short for a run of several packets.
    if (piece >= 1000) {
      EXPECT_GT(longest, 3) << "packets in a piece come in runs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Framings, CutRunsTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& row) { return row.param.description; });

TEST(ProbeFramingTest, FailedDetectionAnswersFalseAndDoesNothing) {
  CTsParser parser;
  const Bytes noise(4000, 0x00);
  EXPECT_FALSE(ProbeAll(parser, noise));
  EXPECT_TRUE(parser.analysisDone());
  uint8_t cc = 0;
  // These bytes would be detected by a fresh parser, and they carry a PAT with one program. The
  // empty lists below therefore show that the earlier failure is final for this parser.
  Bytes good = NullPackets(10);
  Append(good, SectionPackets(0, MakePat(1, {{1, 0x100}}), cc));
  EXPECT_FALSE(ProbeAll(parser, good));
  EXPECT_TRUE(parser.patPrograms().empty());
  EXPECT_TRUE(parser.programs().empty());
}

}  // namespace
}  // namespace velmora::ts::testing
