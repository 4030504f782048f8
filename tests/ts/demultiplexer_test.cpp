// The demultiplexer: framing of fed bytes, packets to the sinks of their PID
// and of their reader, registration order, fixed capacities, and counting
// of retrieval's packets only.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "parser_fixture.h"
#include "ts/demultiplexer.h"

namespace velmora::ts::testing {
namespace {

using namespace velmora::testing;

// Records (sink name, PID) of every packet a sink got.
struct Log {
  // The tests compare this list as a whole, so the order of the calls counts as well as their
  // number.
  std::vector<std::pair<char, uint16_t>> calls;
};

// The context given to Register. Several of these share one Log, which makes the interleaving of
// different sinks visible; they must stay alive as long as packets are dispatched, since the sink
// gets their address.
struct Named {
  Log* log;
  char name;
};

void Record(void* context, const uint8_t* packet) {
  auto* named = static_cast<Named*>(context);
  named->log->calls.emplace_back(named->name, PacketPid(packet));
}

// The continuity counter runs over the whole list and not per PID: for {0x300, 0x1FFF, 0x300} the
// packets on 0x300 carry 0 and 2. Tests built on this may look at deliveries, not at continuity.
Bytes PacketsOn(const std::vector<uint16_t>& pids) {
  Bytes bytes;
  uint8_t cc = 0;
  for (uint16_t pid : pids) Append(bytes, MakePacket(pid, cc++ & 15, Bytes(184, 0xAB)));
  return bytes;
}

// Packets framed elsewhere, one at a time.
void DispatchAll(Demultiplexer& demux, const Bytes& packets, uint8_t roles) {
  // Dispatch takes a pointer without a length, so a tail shorter than 188 bytes must be left out
  // here.
  for (size_t at = 0; at + 188 <= packets.size(); at += 188) demux.Dispatch(&packets[at], roles);
}

TEST(DemultiplexerTest, PacketsGoToTheSinksOfTheirPidInRegistrationOrderThenToEveryPacketSinks) {
  Demultiplexer demux;
  Log log;
  Named a{&log, 'a'}, b{&log, 'b'}, every{&log, 'e'};
  const auto ha = demux.Register(kProbeRole, &Record, &a);
  const auto hb = demux.Register(kProbeRole, &Record, &b);
  const auto he = demux.Register(kProbeRole, &Record, &every);
  ASSERT_TRUE(demux.Attach(0x101, hb));  // attached first, registered later
  ASSERT_TRUE(demux.Attach(0x101, ha));
  ASSERT_TRUE(demux.Attach(0x101, ha));  // twice is once
  ASSERT_TRUE(demux.Attach(0x102, hb));
  ASSERT_TRUE(demux.AttachToEveryPacket(he));
  DispatchAll(demux, PacketsOn({0x101, 0x102, 0x1FFF}), kProbeRole);
  const std::vector<std::pair<char, uint16_t>> expected = {
      {'a', 0x101}, {'b', 0x101}, {'e', 0x101}, {'b', 0x102}, {'e', 0x102}, {'e', 0x1FFF}};
  // 0x101 goes to a before b although b was attached first, and a appears once despite two
  // attachments. 0x1FFF has no sink of its own and still reaches e, which comes after the PID's
  // sinks in each group.
  EXPECT_EQ(log.calls, expected);
}

TEST(DemultiplexerTest, APacketReachesOnlyTheSinksOfTheReaderItIsReadFor) {
  Demultiplexer demux;
  Log log;
  Named probe{&log, 'p'}, retrieval{&log, 'r'}, both{&log, 'b'};
  ASSERT_TRUE(demux.Attach(0x100, demux.Register(kProbeRole, &Record, &probe)));
  ASSERT_TRUE(demux.Attach(0x100, demux.Register(kRetrievalRole, &Record, &retrieval)));
  // Roles are bits, so one sink can serve two readers.
  ASSERT_TRUE(demux.Attach(0x100, demux.Register(kRetrievalRole | kDiscoveryRole, &Record, &both)));
  const Bytes packet = PacketsOn({0x100});
  demux.Dispatch(packet.data(), kDiscoveryRole);
  // Takes no role: the packet counts as retrieval's and reaches both sinks registered with that
  // bit, r and then b. The discovery packet before it reached b alone, which gives b, r, b in the
  // log.
  demux.DispatchCounted(packet.data(), 0, false);
  const std::vector<std::pair<char, uint16_t>> expected = {
      {'b', 0x100}, {'r', 0x100}, {'b', 0x100}};
  EXPECT_EQ(log.calls, expected);
  // Only retrieval's packet was counted.
  EXPECT_EQ(demux.counters().Of(0x100).packets, 1u);
}

TEST(DemultiplexerTest, AnAdaptationOnlySinkSeesOnlyThePacketsWithAnAdaptationField) {
  Demultiplexer demux;
  Log log;
  Named every{&log, 'p'}, clock{&log, 'c'};
  ASSERT_TRUE(demux.Attach(0x100, demux.Register(kRetrievalRole, &Record, &every)));
  // The last argument makes this sink adaptation-only; the other one, registered without it, is
  // the control.
  ASSERT_TRUE(demux.Attach(0x100, demux.Register(kRetrievalRole, &Record, &clock, true)));
  PacketOptions withField;
  withField.discontinuity = true;  // an adaptation field with its flags
  PacketOptions fieldOnly;
  fieldOnly.adaptationOnly = true;
  Bytes packets = MakePacket(0x100, 0, Bytes(184, 0xAB));
  // The field takes two bytes here, its length and its flags, so the payload shrinks to 182: 4 + 2
  // + 182 = 188.
  Append(packets, MakePacket(0x100, 1, Bytes(182, 0xAB), withField));
  // Repeats counter 1, because a packet without payload does not advance the continuity counter.
  Append(packets, MakePacket(0x100, 1, {}, fieldOnly));
  DispatchAll(demux, packets, kRetrievalRole);
  const std::vector<std::pair<char, uint16_t>> expected = {
      {'p', 0x100}, {'p', 0x100}, {'c', 0x100}, {'p', 0x100}, {'c', 0x100}};
  EXPECT_EQ(log.calls, expected);
}

// A sink that detaches itself and attaches another: the lists change for the
// next packet, not for the one being handed out.
struct Rewiring {
  // The handles are filled in after registration, since Register needs the address of this object
  // first.
  Demultiplexer* demux;
  Demultiplexer::Handle self;
  Demultiplexer::Handle other;
  int calls = 0;
};

// Changes the list of the very PID whose packet is being handed out, which is the case the
// demultiplexer has to survive.
void Rewire(void* context, const uint8_t* packet) {
  auto* r = static_cast<Rewiring*>(context);
  ++r->calls;
  r->demux->Detach(PacketPid(packet), r->self);
  r->demux->Attach(PacketPid(packet), r->other);
}

TEST(DemultiplexerTest, ASinkChangingTheListsTakesEffectFromTheNextPacket) {
  Demultiplexer demux;
  Log log;
  Named later{&log, 'l'};
  Rewiring rewiring{&demux, 0, 0};
  rewiring.self = demux.Register(kProbeRole, &Rewire, &rewiring);
  rewiring.other = demux.Register(kProbeRole, &Record, &later);
  ASSERT_TRUE(demux.Attach(0x200, rewiring.self));
  DispatchAll(demux, PacketsOn({0x200, 0x200}), kProbeRole);
  // The first packet runs Rewire and does not reach the newly attached sink; the second goes to
  // that sink alone. Hence one call here and one record in the log, not two.
  EXPECT_EQ(rewiring.calls, 1);
  const std::vector<std::pair<char, uint16_t>> expected = {{'l', 0x200}};
  EXPECT_EQ(log.calls, expected);
}

void Nothing(void*, const uint8_t*) {}

TEST(DemultiplexerTest, TheFixedTablesRefuseWhatTheyCannotHold) {
  Demultiplexer demux;
  std::vector<Demultiplexer::Handle> handles;
  // Ends at the first refusal, so a Register that never returned 0 would loop forever.
  for (;;) {
    const auto handle = demux.Register(kProbeRole, &Nothing, nullptr);
    if (handle == 0) break;
    handles.push_back(handle);
  }
  // One less than the table size, because 0 means refusal and is not handed out as a handle.
  EXPECT_EQ(static_cast<int32_t>(handles.size()), Demultiplexer::kHandlers - 1);
  EXPECT_EQ(demux.Register(kProbeRole, nullptr, nullptr), 0);
  // Uses a different handle each time, since attaching the same one twice takes a single place and
  // would not fill the list.
  for (int32_t k = 0; k < Demultiplexer::kSinksPerPid; ++k) {
    EXPECT_TRUE(demux.Attach(0x1FFF, handles[static_cast<size_t>(k)]));
  }
  EXPECT_FALSE(demux.Attach(0x1FFF, handles.back()));
  for (int32_t k = 0; k < Demultiplexer::kEveryPacketSinks; ++k) {
    EXPECT_TRUE(demux.AttachToEveryPacket(handles[static_cast<size_t>(k)]));
  }
  EXPECT_FALSE(demux.AttachToEveryPacket(handles.back()));
  // 0 and kHandlers lie just outside the valid handles, 1 to kHandlers - 1.
  EXPECT_FALSE(demux.Attach(0x100, 0));
  EXPECT_FALSE(demux.Attach(0x100, static_cast<Demultiplexer::Handle>(Demultiplexer::kHandlers)));
  // A full list frees a place when a sink is detached.
  demux.Detach(0x1FFF, handles[0]);
  EXPECT_TRUE(demux.Attach(0x1FFF, handles.back()));
}

struct FramingCase {
  std::string description;
  Bytes bytes;
  int32_t packetSize;
};

class Framings : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framings, FedBytesInAnyRunsComeOutAsTheSamePackets) {
  const FramingCase& c = GetParam();
  // 1000 cuts inside packets, 7 is far less than a packet, and 9400 spans many packets at once.
  for (size_t run : {size_t{1000}, size_t{7}, size_t{188 * 50}}) {
    Demultiplexer demux;
    Log log;
    Named sink{&log, 's'};
    const auto handle = demux.Register(kProbeRole, &Record, &sink);
    ASSERT_TRUE(demux.Attach(0x300, handle));
    for (size_t at = 0; at < c.bytes.size(); at += run) {
      const size_t n = std::min(run, c.bytes.size() - at);
      ASSERT_TRUE(demux.Feed(c.bytes.data() + at, static_cast<int32_t>(n), kProbeRole));
    }
    ASSERT_TRUE(demux.framingKnown()) << run;
    EXPECT_EQ(demux.packetStructure().packetSize, c.packetSize);
    // Forty packets are on 0x300, so those fed before the framing was known must have been kept
    // and handed on too.
    EXPECT_EQ(log.calls.size(), 40u) << run;
    EXPECT_EQ(demux.bytesFed(), static_cast<int64_t>(c.bytes.size()));
  }
}

// Eighty packets in all, forty of them on 0x300; the null packets between them check that other
// PIDs stay out of the log.
Bytes Forty() {
  std::vector<uint16_t> pids;
  for (int i = 0; i < 40; ++i) {
    pids.push_back(0x300);
    pids.push_back(0x1FFF);
  }
  return PacketsOn(pids);
}

INSTANTIATE_TEST_SUITE_P(Demultiplexer, Framings,
                         ::testing::Values(FramingCase{"Plain", Forty(), 188},
                                           FramingCase{"Prefixed", ToPrefixed(Forty()), 188},
                                           FramingCase{"Padded204", ToPadded(Forty()), 204}),
                         [](const auto& row) { return row.param.description; });

TEST(DemultiplexerTest, BytesThatAreNoStreamFailForGoodUnlessTheSourceIsLive) {
  // 3 MiB is 48 pieces of 65536 bytes, so the good packets start exactly with the 49th piece.
  Bytes junk(3 << 20, 0x00);
  Bytes stream = junk;
  Append(stream, Forty());
  for (bool live : {false, true}) {
    Demultiplexer demux;
    demux.SetLive(live);
    Log log;
    Named sink{&log, 's'};
    ASSERT_TRUE(demux.Attach(0x300, demux.Register(kProbeRole, &Record, &sink)));
    bool fed = true;
    for (size_t at = 0; at < stream.size(); at += 65536) {
      const size_t n = std::min<size_t>(65536, stream.size() - at);
      // Feed stands before && so that it still runs after a failure; the other way round, the good
      // packets would never be offered to the failed demultiplexer.
      fed = demux.Feed(stream.data() + at, static_cast<int32_t>(n), kProbeRole) && fed;
    }
    EXPECT_EQ(fed, live);
    EXPECT_EQ(demux.detectionFailed(), !live);
    // A live source finds its packets behind the junk, while otherwise the failure stands and the
    // same packets are ignored.
    EXPECT_EQ(log.calls.size(), live ? 40u : 0u);
  }
}

}  // namespace
}  // namespace velmora::ts::testing
