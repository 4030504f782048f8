// The per-PID counters: the PIDs met are listed in PID order with their
// counts, a clear forgets them and a gap forgets only the last counters.
#include "ts/pid_counters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velmora::ts {
namespace {

std::array<uint8_t, 188> Packet(uint16_t pid, uint8_t continuity) {
  std::array<uint8_t, 188> packet{};
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>(pid >> 8);
  packet[2] = static_cast<uint8_t>(pid & 0xFF);
  packet[3] = static_cast<uint8_t>(0x10 | (continuity & 0x0F));  // payload only
  return packet;
}

// Every PID the counters list, in the order they list them.
std::map<uint16_t, uint64_t> Listed(const PidCounters& counters) {
  std::map<uint16_t, uint64_t> listed;
  uint16_t previous = 0;
  for (int32_t i = 0; i < counters.pidCount(); ++i) {
    uint16_t pid = 0;
    PidCount count;
    EXPECT_TRUE(counters.At(i, pid, count)) << i;
    if (i > 0) {
      EXPECT_GT(pid, previous) << "not in PID order at " << i;
    }
    previous = pid;
    listed[pid] = count.packets;
  }
  uint16_t pid = 0;
  PidCount count;
  EXPECT_FALSE(counters.At(counters.pidCount(), pid, count));
  EXPECT_FALSE(counters.At(-1, pid, count));
  return listed;
}

TEST(PidCounters, ListsThePidsMetInPidOrderWithTheirCounts) {
  // The ends of the table and of its 64-PID words, met out of order.
  const std::vector<uint16_t> pids = {8191, 64, 0, 63, 4096, 65, 127, 128, 8190, 1000, 0, 64, 8191};
  PidCounters counters;
  std::map<uint16_t, uint64_t> expected;
  std::map<uint16_t, uint8_t> continuity;
  for (int round = 0; round < 3; ++round) {
    for (const uint16_t pid : pids) {
      counters.Count(Packet(pid, continuity[pid]++).data(), 0);
      ++expected[pid];
    }
  }
  EXPECT_EQ(counters.pidCount(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(Listed(counters), expected);
}

TEST(PidCounters, AClearForgetsEveryPidAndItsCounter) {
  PidCounters counters;
  counters.Count(Packet(100, 0).data(), 0);
  counters.Count(Packet(200, 5).data(), 0);
  counters.Clear();
  EXPECT_EQ(counters.pidCount(), 0);
  EXPECT_TRUE(Listed(counters).empty());
  // The counter before the clear is not held against the next packet.
  counters.Count(Packet(200, 9).data(), 0);
  EXPECT_EQ(counters.pidCount(), 1);
  EXPECT_EQ(counters.Of(200).packets, 1u);
  EXPECT_EQ(counters.Of(200).continuityErrors, 0u);
  EXPECT_EQ(counters.Of(100).packets, 0u);
}

TEST(PidCounters, AGapForgetsTheLastCountersButNotTheCounts) {
  PidCounters counters;
  counters.Count(Packet(300, 0).data(), 0);
  counters.Count(Packet(300, 1).data(), 0);
  counters.Count(Packet(300, 7).data(), 0);  // lost packets: an error
  EXPECT_EQ(counters.Of(300).continuityErrors, 1u);
  counters.MarkGap();
  counters.Count(Packet(300, 12).data(), 0);  // after a gap: none
  EXPECT_EQ(counters.Of(300).continuityErrors, 1u);
  EXPECT_EQ(counters.Of(300).packets, 4u);
  EXPECT_EQ(counters.pidCount(), 1);
}

TEST(PidCounters, CountEveryPacketOfARealCapture) {
  const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/gst-sd-dvbsub.ts";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing test data: " << path;
  PidCounters counters;
  std::map<uint16_t, uint64_t> expected;
  std::array<char, 188> packet{};
  while (in.read(packet.data(), packet.size())) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data());
    ASSERT_EQ(bytes[0], 0x47);
    counters.Count(bytes, 0);
    ++expected[static_cast<uint16_t>(((bytes[1] & 0x1F) << 8) | bytes[2])];
  }
  ASSERT_GT(expected.size(), 4u);
  EXPECT_EQ(Listed(counters), expected);
}

}  // namespace
}  // namespace velmora::ts
