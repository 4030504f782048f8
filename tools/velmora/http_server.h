// A small HTTP/1.1 server for velmora monitor: GET only, one connection at a
// time (the listen backlog bounds those waiting), a request head of at most
// kMaxRequestBytes read within kRequestTimeoutMs, every answer sent within
// kSendTimeoutMs and closing its connection. It runs on a thread of its own over the platform's
// sockets.
#ifndef VELMORA_TOOLS_HTTP_SERVER_H
#define VELMORA_TOOLS_HTTP_SERVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/socket.h"

namespace velmora::cli {

inline constexpr int32_t kMaxRequestBytes = 8192;
inline constexpr uint32_t kRequestTimeoutMs = 2000;
inline constexpr uint32_t kSendTimeoutMs = 5000;
inline constexpr int32_t kListenBacklog = 16;

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

// Answers a GET of path (the request target without its query).
using HttpHandler = std::function<HttpResponse(const std::string& path)>;

// The status line and head of a request, or the status refusing it (400,
// 405, 414, 431, 505) with path left empty.
struct HttpRequestHead {
  int refusal = 0;
  std::string path;
};
// head holds the bytes up to and without the empty line.
HttpRequestHead ParseRequestHead(const std::string& head);

class HttpServer {
 public:
  HttpServer() = default;
  ~HttpServer() { Stop(); }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on the endpoint (network byte order; port 0 picks one) and
  // serves until Stop. Answers 0 or a Winsock error number.
  int32_t Start(const platform::Ipv4Endpoint& endpoint, HttpHandler handler);
  void Stop();
  // The port listened on, in host byte order.
  uint16_t port() const { return port_; }

 private:
  void Serve();
  void Answer(platform::Socket& connection);

  platform::Socket listener_;
  HttpHandler handler_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  uint16_t port_ = 0;
};

}  // namespace velmora::cli

#endif
