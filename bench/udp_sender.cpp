// Paced UDP sender for bench/compare_udp.sh: datagrams of 7 transport packets
// with continuity counters (ISO/IEC 13818-1) and a 32-bit sequence number at
// the start of each payload, so a receiver can count every packet lost.
// Pacing uses the millisecond tick, so it sends in per-millisecond bursts. On
// loopback a sending thread also carries the receiving side of the network
// stack, so one thread reaches about 1.8 Gbit/s: the rate is split over
// threads of at most 900 Mbit/s each, thread t on a socket of its own and on
// PID 0x100 + t with its own counters.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "command_line.h"
#include "platform/socket.h"
#include "platform/tick.h"

namespace {

using velmora::platform::Ipv4Endpoint;
using velmora::platform::Socket;

constexpr int32_t kPacket = 188;
constexpr int32_t kPerDatagram = 7;
constexpr uint16_t kFirstPid = 0x100;
constexpr double kMbitPerThread = 900.0;
constexpr int kMaxThreads = 16;

void FillDatagram(uint8_t* datagram, uint16_t pid, uint32_t& sequence) {
  for (int32_t i = 0; i < kPerDatagram; ++i) {
    uint8_t* packet = datagram + i * kPacket;
    packet[0] = 0x47;
    packet[1] = static_cast<uint8_t>(pid >> 8);
    packet[2] = static_cast<uint8_t>(pid & 0xFF);
    packet[3] = static_cast<uint8_t>(0x10 | (sequence & 0x0F));
    packet[4] = static_cast<uint8_t>(sequence >> 24);
    packet[5] = static_cast<uint8_t>(sequence >> 16);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    ++sequence;
  }
}

struct Sent {
  uint64_t datagrams = 0;
  uint64_t failed = 0;
  bool opened = false;
};

void Send(uint16_t pid, double mbit, uint64_t start, uint64_t durationMs,
          const Ipv4Endpoint& target, Sent& out) {
  Socket socket;
  if (socket.OpenUdp() != 0) return;
  out.opened = true;
  socket.SetSendBuffer(4 * 1024 * 1024);
  uint8_t datagram[kPacket * kPerDatagram];
  std::memset(datagram, 0xFF, sizeof datagram);
  uint32_t sequence = 0;
  const double datagramsPerMs = mbit * 1e6 / 8.0 / sizeof datagram / 1000.0;
  for (;;) {
    const uint64_t elapsed = velmora::platform::TickCount64() - start;
    if (elapsed >= durationMs) break;
    const auto due = static_cast<uint64_t>(datagramsPerMs * static_cast<double>(elapsed + 1));
    while (out.datagrams < due) {
      FillDatagram(datagram, pid, sequence);
      if (socket.SendTo(datagram, sizeof datagram, target) != 0) ++out.failed;
      ++out.datagrams;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: udp_sender PORT MBIT_PER_S SECONDS\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  if (argc < 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const double mbit = std::atof(argv[2]);
  const double seconds = std::atof(argv[3]);
  if (velmora::platform::NetworkStartup() != 0) return 1;
  const Ipv4Endpoint target{velmora::platform::HostToNetwork32(0x7F000001),
                            velmora::platform::HostToNetwork16(port)};
  const int threads =
      std::clamp(static_cast<int>(std::ceil(mbit / kMbitPerThread)), 1, kMaxThreads);
  std::vector<Sent> sent(static_cast<size_t>(threads));
  const uint64_t start = velmora::platform::TickCount64();
  const auto durationMs = static_cast<uint64_t>(seconds * 1000.0);
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back(Send, static_cast<uint16_t>(kFirstPid + t), mbit / threads, start,
                         durationMs, std::cref(target), std::ref(sent[static_cast<size_t>(t)]));
  }
  for (std::thread& sender : senders) sender.join();
  const uint64_t elapsedMs = velmora::platform::TickCount64() - start;
  uint64_t datagrams = 0, failed = 0;
  bool opened = true;
  for (const Sent& s : sent) {
    datagrams += s.datagrams;
    failed += s.failed;
    opened = opened && s.opened;
  }
  std::printf("sent_packets=%llu send_failures=%llu achieved_mbit=%.1f threads=%d\n",
              static_cast<unsigned long long>(datagrams * kPerDatagram),
              static_cast<unsigned long long>(failed),
              static_cast<double>(datagrams) * kPacket * kPerDatagram * 8.0 / 1e3 /
                  static_cast<double>(elapsedMs == 0 ? 1 : elapsedMs),
              threads);
  velmora::platform::NetworkCleanup();
  return datagrams == 0 || !opened ? 1 : 0;
}
