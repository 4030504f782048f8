// Sends a transport stream file over UDP on loopback at a paced rate, in
// order, for bench/udp_tool_loss.sh: datagrams of N packets (default 7, 1316
// bytes, as broadcast senders use) from one thread, so that the stream
// arrives as it would from one sender. Pacing uses the millisecond tick, so
// it sends in per-millisecond bursts; it reports the rate it reached, which
// under load or past one thread's reach falls short of the rate asked.
//
//   udp_file_sender FILE PORT MBIT_PER_S [PACKETS_PER_DATAGRAM]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "command_line.h"
#include "platform/socket.h"
#include "platform/tick.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: udp_file_sender FILE PORT MBIT_PER_S [PACKETS]\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  if (argc < 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "udp_file_sender: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[2]));
  const double mbit = std::atof(argv[3]);
  const int packets = argc > 4 ? std::atoi(argv[4]) : 7;
  if (mbit <= 0 || packets < 1 || packets > 348) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (velmora::platform::NetworkStartup() != 0) return 1;
  velmora::platform::Socket socket;
  if (socket.OpenUdp() != 0) return 1;
  socket.SetSendBuffer(4 * 1024 * 1024);
  const velmora::platform::Ipv4Endpoint target{velmora::platform::HostToNetwork32(0x7F000001),
                                               velmora::platform::HostToNetwork16(port)};
  const size_t datagram = static_cast<size_t>(packets) * 188;
  // A few thousand datagrams read at once keep the file's reads off the pace.
  std::vector<char> buffer(datagram * 4096);
  const double datagramsPerMs = mbit * 1e6 / 8.0 / static_cast<double>(datagram) / 1000.0;
  uint64_t sent = 0;
  uint64_t failed = 0;
  uint64_t bytes = 0;
  const uint64_t start = velmora::platform::TickCount64();
  for (;;) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<size_t>(file.gcount());
    if (got == 0) break;
    for (size_t at = 0; at < got; at += datagram) {
      const size_t length = got - at < datagram ? got - at : datagram;
      // Wait until this datagram is due.
      while (static_cast<double>(sent) >=
             datagramsPerMs * static_cast<double>(velmora::platform::TickCount64() - start + 1)) {
      }
      if (socket.SendTo(buffer.data() + at, static_cast<int32_t>(length), target) != 0) ++failed;
      ++sent;
      bytes += length;
    }
  }
  const uint64_t elapsedMs = velmora::platform::TickCount64() - start;
  std::printf(
      "sent_datagrams=%llu send_failures=%llu sent_bytes=%llu achieved_mbit=%.1f\n",
      static_cast<unsigned long long>(sent), static_cast<unsigned long long>(failed),
      static_cast<unsigned long long>(bytes),
      static_cast<double>(bytes) * 8.0 / 1e3 / static_cast<double>(elapsedMs == 0 ? 1 : elapsedMs));
  velmora::platform::NetworkCleanup();
  return sent == 0 ? 1 : 0;
}
