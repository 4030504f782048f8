// The library's UDP receiver (CUdpReceiver with its defaults) in a process of its
// own for bench/compare_udp.sh: takes the receive blocks it queues and counts
// the packets of udp_sender that are missing from them, by sequence number and
// by continuity counter, per PID (one per sending thread). Ends once no block
// came for a second after the first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command_line.h"
#include "net/udp_receiver.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace {

using velmora::net::CUdpReceiver;
using velmora::net::PacketBlock;

constexpr int32_t kPacket = 188;
constexpr uint64_t kQuietEndMs = 1000;
constexpr uint64_t kFirstDataLimitMs = 10000;

constexpr uint16_t kFirstPid = 0x100;
constexpr int kPids = 16;

struct PidCounts {
  bool any = false;
  uint32_t nextSequence = 0;
  uint8_t nextCc = 0;
};

struct Counts {
  uint64_t packets = 0;
  uint64_t missingBySequence = 0;
  uint64_t ccGaps = 0;
  uint64_t badSync = 0;
  bool any = false;
  PidCounts pids[kPids];
};

void Count(const PacketBlock& block, Counts& all) {
  for (int32_t at = block.offset; at + kPacket <= block.length; at += kPacket) {
    const uint8_t* packet = block.data + at;
    const int pid = ((packet[1] & 0x1F) << 8 | packet[2]) - kFirstPid;
    if (packet[0] != 0x47 || pid < 0 || pid >= kPids) {
      ++all.badSync;
      continue;
    }
    PidCounts& counts = all.pids[pid];
    const uint32_t sequence = (uint32_t{packet[4]} << 24) | (uint32_t{packet[5]} << 16) |
                              (uint32_t{packet[6]} << 8) | packet[7];
    const auto cc = static_cast<uint8_t>(packet[3] & 0x0F);
    if (counts.any) {
      if (sequence > counts.nextSequence) all.missingBySequence += sequence - counts.nextSequence;
      if (cc != counts.nextCc) ++all.ccGaps;
    } else {
      all.missingBySequence += sequence;  // packets before the first one seen
    }
    counts.any = all.any = true;
    counts.nextSequence = sequence + 1;
    counts.nextCc = static_cast<uint8_t>((cc + 1) & 0x0F);
    ++all.packets;
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: udp_loss_receiver PORT\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  auto receiver = std::make_unique<CUdpReceiver>();
  if (!receiver->Valid()) return 1;
  receiver->SetMulticastSource(0, velmora::platform::HostToNetwork32(0x7F000001), -1,
                               velmora::platform::HostToNetwork16(port));
  if (receiver->SocketInit() != 0 || !receiver->StartReceiving()) {
    std::fprintf(stderr, "udp_loss_receiver: no socket\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  Counts counts;
  const uint64_t start = velmora::platform::TickCount64();
  uint64_t lastData = start;
  for (;;) {
    auto& queue = receiver->rawQueue();
    queue.dataEvent().Wait(100);
    bool took = false;
    while (queue.Count() > 0) {
      Count(*queue.Front(), counts);
      queue.PopFront();
      took = true;
    }
    const uint64_t now = velmora::platform::TickCount64();
    if (took) lastData = now;
    if (counts.any ? now - lastData > kQuietEndMs : now - start > kFirstDataLimitMs) break;
    if (receiver->finished()) break;
  }
  receiver->StopReceiving();
  // Per PID the sequence numbers run from 0: their ends add up to the
  // packets sent up to the last one received.
  uint64_t sequenceEnds = 0;
  for (const PidCounts& pid : counts.pids) sequenceEnds += pid.nextSequence;
  std::printf(
      "received_packets=%llu missing_by_sequence=%llu cc_gaps=%llu bad_sync=%llu "
      "last_sequence=%llu lost_receives=%lld\n",
      static_cast<unsigned long long>(counts.packets),
      static_cast<unsigned long long>(counts.missingBySequence),
      static_cast<unsigned long long>(counts.ccGaps),
      static_cast<unsigned long long>(counts.badSync),
      static_cast<unsigned long long>(sequenceEnds),
      static_cast<long long>(receiver->lostReceives()));
  // A run that received nothing measured nothing.
  return counts.packets == 0 ? 1 : 0;
}
