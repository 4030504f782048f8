// velmora monitor: each source followed on a thread of its own, again and
// again when it drops, and the board served over HTTP until interrupted.
#include <chrono>
#include <cstdio>
#include <thread>

#include "commands.h"
#include "exit_codes.h"
#include "http_server.h"
#include "monitor_board.h"
#include "png_writer.h"
#include "report_source_run.h"
#include "source_url.h"

namespace velmora::cli {
namespace {

// The wait between two attempts at a source.
constexpr std::chrono::milliseconds kRetryPause{1000};

// Ties one source's callbacks to its index on the board. It holds the board by reference, so the
// board has to outlive the thread that reads the source.
class BoardObserver final : public SourceObserver {
 public:
  BoardObserver(MonitorBoard& board, size_t source) : board_(board), source_(source) {}
  void OnProgress(const SourceReport& report) override { board_.Update(source_, report); }
  void OnShown(size_t stream, const uint8_t* canvas, int32_t width, int32_t height,
               const CanvasArea& area) override {
    board_.Shown(source_, stream, canvas, width, height, area);
  }

 private:
  MonitorBoard& board_;
  size_t source_;
};

const char* DownReason(int status) {
  switch (status) {
    // A source that finished normally is shown as down too, since FollowSource will try it again.
    case kExitOk:
      return "ended";
    case kExitSource:
      return "cannot be opened";
    case kExitNotTransportStream:
      return "no transport stream (yet)";
    default:
      return "failed";
  }
}

// Runs on the source's own thread until a stop is due, reading the source and then posting the
// outcome to the board before the next try.
void FollowSource(const ReportOptions& options, MonitorBoard& board, size_t index) {
  EventOut events(false);
  BoardObserver observer(board, index);
  while (!LiveStopDue()) {
    // Each attempt starts a new report, so its counts do not carry on from the previous
    // connection.
    SourceReport report;
    report.source = options.sources[index];
    const int status = ReadSource(options, report, events, &observer);
    // An interrupted read is not posted, so stopping the monitor does not show as a drop.
    if (LiveStopDue()) break;
    // Update comes before Down because it refreshes the state and could mark the source up again
    // from its last packets.
    board.Update(index, report);
    board.Down(index, DownReason(status));
    // The pause is slept in ten slices of 100 ms, so a stop is noticed after about one slice
    // rather than a full second.
    for (auto waited = std::chrono::milliseconds{0}; waited < kRetryPause && !LiveStopDue();
         waited += std::chrono::milliseconds{100}) {
      std::this_thread::sleep_for(std::chrono::milliseconds{100});
    }
  }
}

// "/image/SOURCE/STREAM.png"
bool ImagePath(const std::string& path, size_t& source, size_t& stream) {
  unsigned long a = 0, b = 0;
  char tail[8] = {};
  // For "/image/0/2.png" this gives 0, 2 and ".png". The tail takes up to seven characters, which
  // with the terminator fill the array, so ".pngx" is read whole and refused below. A path without
  // a tail converts two fields and fails here.
  if (std::sscanf(path.c_str(), "/image/%lu/%lu%7s", &a, &b, tail) != 3) return false;
  if (std::string(tail) != ".png") return false;
  source = a;
  stream = b;
  return true;
}

}  // namespace

int RunMonitor(const ReportOptions& options) {
  const size_t colon = options.listen.rfind(':');
  const std::string host = options.listen.substr(0, colon);
  const std::string port = options.listen.substr(colon + 1);
  platform::NetworkStartup();
  platform::Ipv4Endpoint endpoint;
  const int32_t resolved = platform::ResolveIpv4(host.c_str(), port.c_str(), endpoint);
  platform::NetworkCleanup();
  if (resolved != 0) {
    ReportError("--listen " + options.listen + ": not an address and port");
    return kExitUsage;
  }
  if ((platform::NetworkToHost32(endpoint.address) >> 24) != 127) {
    ReportWarning("--listen " + options.listen +
                  ": serving beyond loopback; the page and metrics have no access control");
  }
  // The request handler captures the board and the encoder by reference, so both are declared
  // before the server and destroyed after it.
  MonitorBoard board(options.sources);
  PngEncoder encoder;  // used by the server's thread only
  HttpServer server;
  const int32_t listening = server.Start(endpoint, [&](const std::string& path) {
    HttpResponse response;
    size_t source = 0, stream = 0;
    if (path == "/metrics") {
      response.contentType = "text/plain; version=0.0.4; charset=utf-8";
      response.body = board.Metrics();
    } else if (path == "/") {
      response.contentType = "text/html; charset=utf-8";
      response.body = board.Page();
    } else if (ImagePath(path, source, stream)) {
      SubtitleImage image;
      std::vector<uint8_t> png;
      std::string error;
      // An unknown index, a stream with no image yet and a failed encoding all answer 404.
      if (!board.Image(source, stream, image) || !encoder.Encode(image, png, error)) {
        response.status = 404;
      } else {
        response.contentType = "image/png";
        response.body.assign(png.begin(), png.end());
      }
    } else {
      response.status = 404;
    }
    return response;
  });
  // Checked before any source thread starts, so this return has no threads to join.
  if (listening != 0) {
    ReportError("cannot listen on " + options.listen + " (Winsock error " +
                std::to_string(listening) + ")");
    return kExitOutput;
  }
  StartLiveRun();  // interrupts end the run; --for limits it
  std::fprintf(stderr, "velmora: monitor serving http://%s:%u/ (metrics at /metrics)\n",
               host.c_str(), static_cast<unsigned>(server.port()));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < options.sources.size(); ++i) {
    // The index is captured by value because the loop variable moves on while the thread runs.
    threads.emplace_back([&options, &board, i] { FollowSource(options, board, i); });
  }
  // The threads end by themselves once a stop is due. The server goes on answering until the last
  // one has ended.
  for (std::thread& thread : threads) thread.join();
  server.Stop();
  return kExitOk;
}

}  // namespace velmora::cli
