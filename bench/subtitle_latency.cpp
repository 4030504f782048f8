// Live subtitle latency on loopback, in one process: a sender thread sends a
// transport stream over UDP (7 packets per datagram) at a paced total rate,
// with a PAT and PMT of one DVB subtitle stream, PCRs, filler on other PIDs
// and a display set every interval; the main thread drives the library's
// object as a host does (SetMulticastSource, Analyze, SelectSubtitleStream,
// GetNextSubtitle). A display set's latency runs from the return of the send
// of the datagram holding its last packet to the return of the
// GetNextSubtitle call that gives it (matched by PTS).
//
// Prints per rate the display sets sent and received in the measured window
// and the median, 99th percentile and maximum latency, each first as a share
// of the 20 ms goal. Fails when a rate gave no display set or the sender
// reached less than half the rate asked.
//
//   subtitle_latency [--seconds S] [--interval-ms MS] [--unbounded] [MBIT_PER_S...]
//   (defaults: 10 s per rate, a display set every 200 ms, 1000 Mbit/s;
//   --unbounded sends each PES with PES_packet_length 0)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "net/receiver.h"
#include "platform/socket.h"
#include "support/dvbsub_writer.h"
#include "support/ts_writer.h"
#include "velmora/velmora.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmora::testing::Append;
using velmora::testing::Bytes;

constexpr uint16_t kPmtPid = 0x30;
constexpr uint16_t kSubtitlePid = 0x31;
constexpr uint16_t kPcrPid = 0x40;
constexpr uint16_t kOtherPid = 0x100;
constexpr uint16_t kNullPid = 0x1FFF;
constexpr uint16_t kPage = 1;
constexpr int32_t kPacket = 188;
constexpr int32_t kPerDatagram = 7;
constexpr int32_t kDatagram = kPacket * kPerDatagram;
constexpr int64_t kPtsBase = 900000;
// Each display set is due on screen 100 ms after it is sent, as a live
// encoder would stamp it; the library does not wait for the PTS.
constexpr int64_t kPtsLead = 9000;
constexpr int64_t kTablesEveryNs = 100'000'000;
constexpr int64_t kPcrEveryNs = 20'000'000;
// Sets sent this soon after the stream was selected may have been received
// before retrieval began, so they are not counted.
constexpr int64_t kSettleNs = 300'000'000;
// After the last counted set the stream goes on this long, so that no set
// waits for data that never comes.
constexpr int64_t kTailNs = 1'000'000'000;
constexpr int64_t kSetupLimitNs = 20'000'000'000;
constexpr double kGoalMs = 20.0;

int64_t NsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

struct Options {
  double seconds = 10.0;
  int64_t intervalMs = 200;
  // PES_packet_length 0: the PES ends only where the next one starts.
  bool unbounded = false;
  std::vector<double> rates;
};

int64_t IntervalTicks(const Options& options) { return options.intervalMs * 90; }

// Display set n is sent at a random time within the interval that begins (n + 1) intervals
// after the run starts.
int64_t SetPts(const Options& options, int64_t n) {
  return kPtsBase + (n + 1) * IntervalTicks(options) + kPtsLead;
}

Bytes Tables(uint8_t& patCc, uint8_t& pmtCc) {
  using namespace velmora::testing;
  Bytes out = SectionPackets(0, MakePat(1, {{1, kPmtPid}}), patCc);
  Append(out,
         SectionPackets(
             kPmtPid,
             MakePmt(1, kPcrPid,
                     {{0x06, kSubtitlePid, SubtitlingDescriptor({{"eng", 0x10, kPage, kPage}})}}),
             pmtCc));
  return out;
}

// A bar whose length changes with n, so every set draws different pixels.
std::vector<std::vector<uint8_t>> BarRows(int64_t n) {
  constexpr int kWidth = 320, kHeight = 24;
  std::vector<std::vector<uint8_t>> rows(kHeight, std::vector<uint8_t>(kWidth, 0));
  const int length = 40 + static_cast<int>(n % 28) * 10;
  for (int y = 4; y < kHeight - 4; ++y) {
    for (int x = 8; x < 8 + length; ++x) rows[y][x] = (y == 4 || y == kHeight - 5) ? 2 : 1;
  }
  return rows;
}

// Page composition, region, CLUT, object and end of display set in one
// bounded PES packet (ETSI EN 300 743, 7.2), cut into packets.
Bytes DisplaySetPackets(const Options& options, int64_t n, uint8_t& cc) {
  using namespace velmora::testing;
  const auto version = static_cast<uint8_t>(n);
  std::vector<Bytes> segments;
  segments.push_back(PageCompositionSegment(kPage, 5, version, 0, {{1, 200, 500}}));
  RegionComposition region;
  region.regionId = 1;
  region.version = version;
  region.fill = true;
  region.width = 320;
  region.height = 24;
  region.levelOfCompatibility = 2;
  region.depth = 2;
  region.clutId = 1;
  region.objects = {{1, 0, 0, 0, 0}};
  segments.push_back(RegionCompositionSegment(kPage, region));
  segments.push_back(ClutDefinitionSegment(kPage, 1, 0,
                                           {{0, false, true, false, true, 0, 128, 128, 255},
                                            {1, false, true, false, true, 235, 128, 128, 0},
                                            {2, false, true, false, true, 16, 128, 128, 0}}));
  segments.push_back(ObjectDataFromPixels(kPage, 1, 4, BarRows(n)));
  segments.push_back(EndOfDisplaySetSegment(kPage));
  PacketOptions first;
  first.payloadUnitStart = true;
  return PesPackets(
      kSubtitlePid,
      MakePes(PesDataField(segments),
              {.streamId = 0xBD, .pts = SetPts(options, n), .bounded = !options.unbounded}),
      cc, first);
}

// What the threads share. The vectors are written by one thread each and
// read by the main thread after the sender was joined.
struct Run {
  explicit Run(size_t sets) : sentAtNs(sets, -1), receivedAtNs(sets, -1) {}
  Clock::time_point start = Clock::now();
  std::vector<int64_t> sentAtNs;
  std::vector<int64_t> receivedAtNs;
  std::atomic<int64_t> measureFromNs{-1};
  std::atomic<bool> abandon{false};
  // Written by the sender before it ends.
  uint64_t datagrams = 0;
  uint64_t sendFailures = 0;
  int64_t sendingNs = 0;
};

int64_t MeasureEndNs(const Options& options, int64_t from) {
  return from + static_cast<int64_t>(options.seconds * 1e9);
}

class Sender {
 public:
  Sender(const Options& options, double mbit, uint16_t port, IVelmora* object, Run& run)
      : options_(options), mbit_(mbit), object_(object), run_(run) {
    target_ = {velmora::platform::HostToNetwork32(0x7F000001),
               velmora::platform::HostToNetwork16(port)};
    uint8_t cc = 0;
    // A set goes at a random point of its interval: at a fixed period it
    // could fall at the same place of the receiver's buffer every time.
    std::mt19937 random(12345);
    const int64_t intervalNs = options.intervalMs * 1'000'000;
    std::uniform_int_distribution<int64_t> jitter(0, intervalNs - 1'000'000);
    for (size_t n = 0; n < run.sentAtNs.size(); ++n) {
      sets_.push_back(DisplaySetPackets(options, static_cast<int64_t>(n), cc));
      setDueNs_.push_back(static_cast<int64_t>(n + 1) * intervalNs + jitter(random));
    }
    filler_ = velmora::testing::MakePacket(kOtherPid, 0, Bytes(184, 0xFF));
    null_ = velmora::testing::MakePacket(kNullPid, 0, Bytes(184, 0xFF));
  }

  bool Open() {
    if (socket_.OpenUdp() != 0) return false;
    socket_.SetSendBuffer(4 * 1024 * 1024);
    return true;
  }

  void Body();

 private:
  struct Queued {
    Bytes packets;
    int64_t endsSet;  // the display set these packets end, or -1
  };

  void Schedule(int64_t elapsedNs, bool& over);
  // Fills a datagram from the queue, then with filler; answers the display
  // set whose last packet it holds, or -1.
  int64_t FillDatagram();

  const Options& options_;
  const double mbit_;
  IVelmora* const object_;
  Run& run_;
  velmora::platform::Socket socket_;
  velmora::platform::Ipv4Endpoint target_{};
  std::vector<Bytes> sets_;
  std::vector<int64_t> setDueNs_;
  Bytes filler_;
  Bytes null_;
  std::deque<Queued> queue_;
  size_t queueOffset_ = 0;
  uint8_t datagram_[kDatagram] = {};
  uint8_t patCc_ = 0, pmtCc_ = 0, fillerCc_ = 0;
  int64_t nextTablesNs_ = 0, nextPcrNs_ = 0;
  size_t nextSet_ = 0;
  bool fillerTurn_ = false;
};

void Sender::Schedule(int64_t elapsedNs, bool& over) {
  const int64_t from = run_.measureFromNs.load(std::memory_order_acquire);
  const int64_t setsEnd = from < 0 ? kSetupLimitNs : MeasureEndNs(options_, from);
  over = elapsedNs >= setsEnd + kTailNs || run_.abandon.load(std::memory_order_relaxed);
  if (elapsedNs >= nextTablesNs_) {
    queue_.push_back({Tables(patCc_, pmtCc_), -1});
    nextTablesNs_ += kTablesEveryNs;
  }
  if (elapsedNs >= nextPcrNs_) {
    velmora::testing::PacketOptions pcr;
    pcr.pcr = kPtsBase + elapsedNs * 9 / 100'000;  // 90 kHz
    pcr.adaptationOnly = true;
    queue_.push_back({velmora::testing::MakePacket(kPcrPid, 0, {}, pcr), -1});
    nextPcrNs_ += kPcrEveryNs;
  }
  if (nextSet_ < sets_.size() && elapsedNs >= setDueNs_[nextSet_] &&
      setDueNs_[nextSet_] < setsEnd) {
    queue_.push_back({sets_[nextSet_], static_cast<int64_t>(nextSet_)});
    ++nextSet_;
  }
}

int64_t Sender::FillDatagram() {
  int64_t endsSet = -1;
  for (int32_t slot = 0; slot < kPerDatagram; ++slot) {
    uint8_t* packet = datagram_ + slot * kPacket;
    if (!queue_.empty()) {
      Queued& front = queue_.front();
      std::memcpy(packet, front.packets.data() + queueOffset_, kPacket);
      queueOffset_ += kPacket;
      if (queueOffset_ == front.packets.size()) {
        endsSet = std::max(endsSet, front.endsSet);
        queue_.pop_front();
        queueOffset_ = 0;
      }
      continue;
    }
    // Filler alternates between a PID outside the PMT and null packets.
    fillerTurn_ = !fillerTurn_;
    if (fillerTurn_) {
      std::memcpy(packet, filler_.data(), kPacket);
      packet[3] = static_cast<uint8_t>(0x10 | (fillerCc_++ & 0x0F));
    } else {
      std::memcpy(packet, null_.data(), kPacket);
    }
  }
  return endsSet;
}

void Sender::Body() {
  const double datagramsPerNs = mbit_ * 1e6 / 8.0 / kDatagram / 1e9;
  const Clock::time_point start = Clock::now();
  const int64_t offsetNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(start - run_.start).count();
  bool over = false;
  uint64_t sent = 0;
  // One datagram per pass, so that tables, PCRs and display sets go out on
  // time also while the sender catches up after being held back.
  while (!over) {
    const int64_t elapsed = NsSince(start);
    // Scheduling is on the run's time line, which the main thread shares.
    Schedule(elapsed + offsetNs, over);
    if (over || static_cast<double>(sent) >= datagramsPerNs * static_cast<double>(elapsed)) {
      continue;
    }
    const int64_t endsSet = FillDatagram();
    if (socket_.SendTo(datagram_, kDatagram, target_) != 0) ++run_.sendFailures;
    if (endsSet >= 0) run_.sentAtNs[static_cast<size_t>(endsSet)] = NsSince(run_.start);
    ++sent;
  }
  run_.sendingNs = NsSince(start);
  run_.datagrams = sent;
  // A UDP source has no end: the stop ends the host's retrieval loop.
  object_->Stop();
}

uint16_t FreeUdpPort() {
  velmora::platform::Socket probe;
  if (probe.OpenUdp() != 0) return 0;
  probe.Bind({velmora::platform::HostToNetwork32(0x7F000001), 0});
  velmora::platform::Ipv4Endpoint bound{};
  probe.LocalEndpoint(bound);
  return velmora::platform::NetworkToHost16(bound.port);
}

struct Figures {
  double mbit = 0.0;
  double reachedMbit = 0.0;
  size_t sent = 0;
  size_t received = 0;
  std::vector<double> latenciesMs;  // sorted
  int64_t strays = 0;               // results that matched no set sent
  uint64_t sendFailures = 0;
  bool analysed = false;
};

// Pulls until the sender's stop ends the source, noting when each display
// set came.
int64_t PullAll(IVelmora* object, const Options& options, Run& run) {
  int64_t strays = 0;
  for (;;) {
    uint32_t pid = 0;
    int64_t time = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    const HRESULT result = object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout,
                                                   &canvas, &width, &height, &progress);
    const int64_t at = NsSince(run.start);
    if (result == E_FAIL) return strays;
    if (result < 0 || (result & VELMORA_END_OF_DISPLAY_SET) == 0) continue;
    const int64_t n = (pts - kPtsBase - kPtsLead) / IntervalTicks(options) - 1;
    if (n < 0 || static_cast<size_t>(n) >= run.receivedAtNs.size() || SetPts(options, n) != pts) {
      ++strays;
      continue;
    }
    if (run.receivedAtNs[static_cast<size_t>(n)] < 0) run.receivedAtNs[static_cast<size_t>(n)] = at;
  }
}

Figures Measure(const Options& options, double mbit) {
  Figures figures;
  figures.mbit = mbit;
  IClassFactory* factory = nullptr;
  IVelmora* object = nullptr;
  if (DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
          S_OK ||
      factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&object)) != S_OK) {
    std::fprintf(stderr, "cannot create the object\n");
    return figures;
  }
  factory->Release();
  const uint16_t port = FreeUdpPort();
  if (port == 0 || object->SetMulticastSource(0, velmora::platform::HostToNetwork32(0x7F000001), -1,
                                              port) != S_OK) {
    std::fprintf(stderr, "no UDP source on loopback\n");
    object->Release();
    return figures;
  }
  // The first Analyze starts the source; the sender follows.
  HRESULT analysed = object->Analyze();
  const auto sets =
      static_cast<size_t>((static_cast<double>(kSetupLimitNs) / 1e9 + options.seconds) * 1000.0 /
                          static_cast<double>(options.intervalMs));
  Run run(sets);
  Sender sender(options, mbit, port, object, run);
  if (!sender.Open()) {
    std::fprintf(stderr, "no sending socket\n");
    object->Release();
    return figures;
  }
  std::thread thread(&Sender::Body, &sender);
  for (int i = 0; i < 10 && analysed == E_VELMORA_TIMEOUT; ++i) analysed = object->Analyze();
  figures.analysed =
      analysed == S_OK && object->SelectSubtitleStream(kSubtitlePid, 0, 0, 0, 0, 0) == S_OK;
  if (figures.analysed) {
    run.measureFromNs.store(NsSince(run.start) + kSettleNs, std::memory_order_release);
    figures.strays = PullAll(object, options, run);
  } else {
    std::fprintf(stderr, "%.0f Mbit/s: Analyze answered 0x%08X\n", mbit,
                 static_cast<unsigned>(analysed));
    run.abandon.store(true);
  }
  thread.join();
  object->Stop();
  object->Release();

  figures.sendFailures = run.sendFailures;
  figures.reachedMbit = static_cast<double>(run.datagrams) * kDatagram * 8.0 * 1e3 /
                        static_cast<double>(std::max<int64_t>(run.sendingNs, 1));
  const int64_t from = run.measureFromNs.load();
  for (size_t n = 0; n < sets && from >= 0; ++n) {
    const int64_t sentAt = run.sentAtNs[n];
    if (sentAt < from || sentAt >= MeasureEndNs(options, from)) continue;
    ++figures.sent;
    if (run.receivedAtNs[n] < 0) continue;
    ++figures.received;
    figures.latenciesMs.push_back(static_cast<double>(run.receivedAtNs[n] - sentAt) / 1e6);
  }
  std::sort(figures.latenciesMs.begin(), figures.latenciesMs.end());
  return figures;
}

// Nearest rank: the smallest value with at least share of the values at or
// below it.
double Percentile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0.0;
  const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
    } else if (arg == "--interval-ms" && i + 1 < argc) {
      options.intervalMs = std::atoll(argv[++i]);
    } else if (arg == "--unbounded") {
      options.unbounded = true;
    } else if (!arg.empty() && arg[0] != '-' && std::atof(arg.c_str()) > 0) {
      options.rates.push_back(std::atof(arg.c_str()));
    } else {
      return false;
    }
  }
  if (options.rates.empty()) options.rates.push_back(1000.0);
  return options.seconds > 0 && options.intervalMs >= 10;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: subtitle_latency [--seconds S] [--interval-ms MS] [--unbounded] [MBIT...]\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (velmora::platform::NetworkStartup() != 0) return 1;
  std::printf(
      "asked_mbit reached_mbit median/goal p99/goal max/goal sets_sent sets_received median_ms "
      "p99_ms max_ms min_ms buffer_fill_ms\n");
  bool failed = false;
  for (const double mbit : options.rates) {
    const Figures f = Measure(options, mbit);
    const double median = Percentile(f.latenciesMs, 0.5);
    const double p99 = Percentile(f.latenciesMs, 0.99);
    const double max = f.latenciesMs.empty() ? 0.0 : f.latenciesMs.back();
    const double min = f.latenciesMs.empty() ? 0.0 : f.latenciesMs.front();
    // How long the reached rate takes to fill one receive buffer of the
    // library's receiver, which is handed on only when full.
    const double fillMs = velmora::net::kReceiveLength * 8.0 / (f.reachedMbit * 1e3);
    std::printf("%.0f %.1f %.3f %.3f %.3f %zu %zu %.3f %.3f %.3f %.3f %.3f\n", mbit, f.reachedMbit,
                median / kGoalMs, p99 / kGoalMs, max / kGoalMs, f.sent, f.received, median, p99,
                max, min, fillMs);
    std::fflush(stdout);
    if (f.strays > 0)
      std::fprintf(stderr, "%.0f Mbit/s: %lld unknown PTS\n", mbit,
                   static_cast<long long>(f.strays));
    if (f.sendFailures > 0) {
      std::fprintf(stderr, "%.0f Mbit/s: %llu sends failed\n", mbit,
                   static_cast<unsigned long long>(f.sendFailures));
    }
    // A rate that gave nothing, or fell far short, measured nothing.
    if (!f.analysed || f.received == 0) {
      std::fprintf(stderr, "%.0f Mbit/s: no display set received\n", mbit);
      failed = true;
    }
    if (f.reachedMbit < 0.5 * mbit) {
      std::fprintf(stderr, "%.0f Mbit/s: the sender reached only %.1f Mbit/s\n", mbit,
                   f.reachedMbit);
      failed = true;
    }
  }
  velmora::platform::NetworkCleanup();
  return failed ? 1 : 0;
}
