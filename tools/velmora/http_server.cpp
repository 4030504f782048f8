/*
 * Runs a small GET-only HTTP server on one background thread. Start binds the listener and
 * launches Serve, which accepts one connection at a time and passes it to Answer. Answer collects
 * bytes up to the blank line, has ParseRequestHead check them, then sends either the handler's
 * response or a refusal. The handler runs on the server thread, so a slow one delays later clients
 * and Stop.
 */
#include "http_server.h"

#include <chrono>

#include "platform/tick.h"

namespace velmora::cli {
namespace {

constexpr size_t kMaxTargetBytes = 2048;
constexpr uint32_t kAcceptWaitMs = 200;

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 505:
      return "HTTP Version Not Supported";
    // A handler status with no case here keeps its own number but gets this text, so a new status
    // needs its own case.
    default:
      return "Internal Server Error";
  }
}

std::string ResponseBytes(const HttpResponse& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) +
                    "\r\nContent-Type: " + response.contentType +
                    "\r\nContent-Length: " + std::to_string(response.body.size()) +
                    "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  if (response.status == 405) out += "Allow: GET\r\n";
  out += "Connection: close\r\n\r\n";
  return out + response.body;
}

}  // namespace

HttpRequestHead ParseRequestHead(const std::string& head) {
  HttpRequestHead request;
  // Without header lines there is no CRLF left, and npos then makes substr take the whole head.
  const size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  // Exactly two spaces are required. In "GET /a?x=1 HTTP/1.1" they sit at 3 and 10, giving the
  // target "/a?x=1" and later the path "/a".
  if (first == std::string::npos || second == std::string::npos ||
      line.find(' ', second + 1) != std::string::npos) {
    request.refusal = 400;
    return request;
  }
  const std::string method = line.substr(0, first);
  const std::string target = line.substr(first + 1, second - first - 1);
  const std::string version = line.substr(second + 1);
  // "HTTP/2.0" gets 505, while a word without the "HTTP/" prefix gets 400. Check order decides the
  // status: a POST with an overlong target gets 405, not 414.
  if (version.rfind("HTTP/1.", 0) != 0 || version.size() != 8) {
    request.refusal = version.rfind("HTTP/", 0) == 0 ? 505 : 400;
    return request;
  }
  if (method != "GET") {
    request.refusal = 405;
    return request;
  }
  if (target.size() > kMaxTargetBytes) {
    request.refusal = 414;
    return request;
  }
  if (target.empty() || target[0] != '/') {
    request.refusal = 400;
    return request;
  }
  for (char c : target) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
    // refuse them as control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      request.refusal = 400;
      return request;
    }
  }
  // The query is dropped and percent escapes stay undecoded, so the handler sees the raw path.
  request.path = target.substr(0, target.find('?'));
  return request;
}

int32_t HttpServer::Start(const platform::Ipv4Endpoint& endpoint, HttpHandler handler) {
  int32_t error = platform::NetworkStartup();
  if (error != 0) return error;
  handler_ = std::move(handler);
  if ((error = listener_.OpenTcp()) != 0 || (error = listener_.SetReuseAddress()) != 0 ||
      (error = listener_.Bind(endpoint)) != 0 || (error = listener_.Listen(kListenBacklog)) != 0) {
    listener_.Close();
    platform::NetworkCleanup();
    return error;
  }
  // Reading the endpoint back yields the real port even when the caller asked for port 0.
  platform::Ipv4Endpoint bound;
  listener_.LocalEndpoint(bound);
  port_ = platform::NetworkToHost16(bound.port);
  stop_ = false;
  thread_ = std::thread([this] { Serve(); });
  return 0;
}

void HttpServer::Stop() {
  // Makes Stop do nothing after a failed Start or an earlier Stop, so NetworkCleanup isn't run
  // twice for one startup.
  if (!thread_.joinable()) return;
  stop_ = true;
  // Joining comes before Close so that the listener isn't closed while Serve is using it. An idle
  // thread notices the flag after at most about kAcceptWaitMs.
  thread_.join();
  listener_.Close();
  platform::NetworkCleanup();
}

void HttpServer::Serve() {
  while (!stop_) {
    platform::Socket connection;
    if (listener_.Accept(connection, kAcceptWaitMs) != 0) continue;
    Answer(connection);
  }
}

void HttpServer::Answer(platform::Socket& connection) {
  std::string head;
  char buffer[2048];
  const uint64_t started = platform::TickCount64();
  HttpResponse response;
  for (;;) {
    // Searching before the size check lets a head that ends exactly at the limit through. Bytes
    // after the blank line are discarded.
    const size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
      head.resize(end);
      break;
    }
    if (head.size() >= static_cast<size_t>(kMaxRequestBytes)) {
      response.status = 431;
      break;
    }
    const uint64_t elapsed = platform::TickCount64() - started;
    if (elapsed >= kRequestTimeoutMs) return;  // too slow: dropped without an answer
    int32_t error = 0;
    // Capping the read keeps head from growing past kMaxRequestBytes.
    const int32_t room = static_cast<int32_t>(
        std::min(sizeof buffer, static_cast<size_t>(kMaxRequestBytes) - head.size()));
    // Each read gets only the time left, so a client trickling bytes can't extend the total
    // deadline.
    const int32_t got =
        connection.Receive(buffer, room, static_cast<uint32_t>(kRequestTimeoutMs - elapsed), error);
    if (got <= 0) return;
    head.append(buffer, static_cast<size_t>(got));
  }
  if (response.status == 200) {
    const HttpRequestHead request = ParseRequestHead(head);
    if (request.refusal != 0) {
      response.status = request.refusal;
    } else {
      response = handler_(request.path);
    }
  }
  // An empty 404 gets the body "404 Not Found\n", sent with Content-Length 14.
  if (response.status != 200 && response.body.empty()) {
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::to_string(response.status) + " " + Reason(response.status) + "\n";
  }
  const std::string bytes = ResponseBytes(response);
  // A client that stops reading is given up, so that it cannot hold the
  // server (one connection at a time) for good.
  if (connection.SendAllWithin(bytes.data(), static_cast<int32_t>(bytes.size()), kSendTimeoutMs) !=
      0) {
    return;
  }
  connection.ShutdownSend();
}

}  // namespace velmora::cli
