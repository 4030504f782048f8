// HTTP chunked throughput of the library's receiver on loopback: a local
// server thread sends a chunked body (RFC 9112 section 7.1) of sequence-numbered
// transport packets as fast as the connection takes it; the receiver (CHttpReceiver,
// defaults) dechunks it and this program checks every byte of the blocks it
// queues. Fails when no byte or a wrong byte arrived.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "net/http_receiver.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "platform/tick.h"

namespace {

using velmora::net::CHttpReceiver;
using velmora::platform::Socket;

constexpr int32_t kPacket = 188;
constexpr int32_t kChunkPackets = 348;  // chunks of 65424 bytes

// Shared by main and the server thread: main fills in listener and packets before the thread
// starts, and reads served after waiting for it.
struct Server {
  Socket listener;
  int64_t packets = 0;
  bool served = false;
};

// The bytes depend on sequence alone, so main can rebuild what Serve sent and compare without a
// stored copy. Sequence 0x12 gives continuity counter 2 (byte 3 is 0x12) and 00 00 00 12 in bytes
// 4 to 7.
void MakePacket(uint8_t* packet, uint32_t sequence) {
  std::memset(packet, 0xFF, kPacket);
  packet[0] = 0x47;
  packet[1] = 0x01;
  packet[2] = 0x00;
  packet[3] = static_cast<uint8_t>(0x10 | (sequence & 0x0F));
  packet[4] = static_cast<uint8_t>(sequence >> 24);
  packet[5] = static_cast<uint8_t>(sequence >> 16);
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
}

void Serve(void* context) {
  auto& server = *static_cast<Server*>(context);
  Socket connection;
  if (server.listener.Accept(connection, 10000) != 0) return;
  std::string request;
  char buffer[4096];
  // The request may arrive in pieces, so the blank line is sought in everything gathered so far.
  // The request itself is not examined.
  while (request.find("\r\n\r\n") == std::string::npos) {
    int32_t error = 0;
    const int32_t got = connection.Receive(buffer, sizeof buffer, 10000, error);
    if (got <= 0) return;
    request.append(buffer, static_cast<size_t>(got));
  }
  const char header[] =
      "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The terminating NUL is left out; the client would take it for the start of the first chunk
  // size.
  if (connection.SendAll(header, sizeof header - 1) != 0) return;
  std::vector<uint8_t> chunk(kChunkPackets * kPacket + 32);
  uint32_t sequence = 0;
  for (int64_t sent = 0; sent < server.packets; sent += kChunkPackets) {
    // Writes "ff90\r\n" (65424 in hex) and returns 6. The NUL after it is overwritten by the first
    // packet.
    const int32_t size = std::snprintf(reinterpret_cast<char*>(chunk.data()), 16, "%x\r\n",
                                       static_cast<unsigned>(kChunkPackets * kPacket));
    uint8_t* at = chunk.data() + size;
    for (int32_t i = 0; i < kChunkPackets; ++i, at += kPacket) MakePacket(at, sequence++);
    *at++ = '\r';
    *at++ = '\n';
    if (connection.SendAll(chunk.data(), static_cast<int32_t>(at - chunk.data())) != 0) return;
  }
  // A chunk of size zero ends the body.
  connection.SendAll("0\r\n\r\n", 5);
  connection.ShutdownSend();
  server.served = true;
}

}  // namespace

int main(int argc, char** argv) {
  if (velmora::bench::AskedForHelp(argc, argv,
                                   "usage: http_throughput [MEGABYTES]\n"
                                   "Serves MEGABYTES (default 2000) of chunked transport stream "
                                   "over loopback HTTP and reads it through the library.\n")) {
    return 0;
  }
  const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 2000;
  if (velmora::platform::NetworkStartup() != 0) return 1;
  auto server = std::make_unique<Server>();
  // Rounded down to whole chunks, because Serve sends nothing smaller: 2000 megabytes give
  // 10638297 packets, cut to 30569 chunks or 10638012 packets.
  server->packets = megabytes * 1000000 / kPacket / kChunkPackets * kChunkPackets;
  // Port 0 lets the system pick a free port, which LocalEndpoint then reads back into bound for
  // the request below.
  velmora::platform::Ipv4Endpoint bound{velmora::platform::HostToNetwork32(0x7F000001), 0};
  if (server->listener.OpenTcp() != 0 || server->listener.Bind(bound) != 0 ||
      server->listener.Listen(1) != 0 || server->listener.LocalEndpoint(bound) != 0) {
    std::fprintf(stderr, "http_throughput: no listening socket\n");
    return 1;
  }
  velmora::platform::Thread serverThread;
  if (!serverThread.Start(&Serve, server.get(), velmora::platform::ThreadPriority::Normal))
    return 1;
  auto receiver = std::make_unique<CHttpReceiver>();
  const std::string port = std::to_string(velmora::platform::NetworkToHost16(bound.port));
  if (receiver->SetHttpRequest("127.0.0.1", port, "", "/live.ts", "") != 0 ||
      receiver->SocketInit() != 0 || !receiver->StartReceiving()) {
    std::fprintf(stderr, "http_throughput: receiver did not start\n");
    return 1;
  }
  const uint64_t start = velmora::platform::TickCount64();
  uint8_t expected[kPacket];
  uint32_t sequence = 0;
  int32_t within = 0;  // bytes of the current packet already checked
  int64_t bytes = 0;
  int64_t wrong = 0;
  auto& queue = receiver->rawQueue();
  for (;;) {
    // Read before the queue is drained: blocks queued between the drain and a later reading of the
    // flag would otherwise be left uncounted.
    const bool finished = receiver->finished();
    while (queue.Count() > 0) {
      const auto& block = *queue.Front();
      // Blocks need not end on packet boundaries, so within carries over. A first block of 1000
      // bytes holds five packets and 60 bytes; the next comparison then takes at most 128. Here
      // length is an end index, not a count from offset.
      for (int32_t at = block.offset; at < block.length;) {
        if (within == 0) MakePacket(expected, sequence);
        const int32_t take = std::min(block.length - at, kPacket - within);
        // Counts differing runs, not bytes. There is no resynchronisation, so a lost byte also
        // upsets the comparisons after it.
        if (std::memcmp(block.data + at, expected + within, static_cast<size_t>(take)) != 0)
          ++wrong;
        at += take;
        within += take;
        bytes += take;
        if (within == kPacket) {
          within = 0;
          ++sequence;
        }
      }
      // Only now, since block refers to the entry at the front.
      queue.PopFront();
    }
    if (finished) break;
    if (velmora::platform::TickCount64() - start > 120000) break;
    // The wait is bounded so that finished and the time limit are looked at again even when no
    // data comes.
    queue.dataEvent().Wait(100);
  }
  const uint64_t elapsed = velmora::platform::TickCount64() - start;
  receiver->StopReceiving();
  serverThread.Wait(10000);
  const int64_t sentBytes = server->packets * kPacket;
  // Bytes times 8 over 1e6 is megabits, and megabits per millisecond are gigabits per second. An
  // elapsed time of 0 counts as 1 to avoid dividing by zero.
  std::printf("bytes=%lld of %lld wrong_runs=%lld ms=%llu gbit_per_s=%.2f served=%d\n",
              static_cast<long long>(bytes), static_cast<long long>(sentBytes),
              static_cast<long long>(wrong), static_cast<unsigned long long>(elapsed),
              static_cast<double>(bytes) * 8.0 / 1e6 / static_cast<double>(elapsed ? elapsed : 1),
              server->served ? 1 : 0);
  // Nothing received, a wrong byte or a short body: the figure means nothing.
  return bytes == 0 || wrong != 0 || bytes != sentBytes ? 1 : 0;
}
