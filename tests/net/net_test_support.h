// Helpers of the network tests: captured debug lines, test streams, and a
// scripted TCP server on loopback.
#ifndef VELMORA_TESTS_NET_NET_TEST_SUPPORT_H
#define VELMORA_TESTS_NET_NET_TEST_SUPPORT_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace velmora::testing {

using Bytes = std::vector<uint8_t>;

// Collects the debug lines written while it is installed.
class CapturedLines : public platform::DebugSink {
 public:
  CapturedLines() { previous_ = platform::SetDebugSink(this); }
  ~CapturedLines() override { platform::SetDebugSink(previous_); }
  void Write(const char* line) override {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  bool Contains(const std::string& text) {
    for (const std::string& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int Count(const std::string& line) {
    int count = 0;
    for (const std::string& each : lines()) count += each == line ? 1 : 0;
    return count;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  platform::DebugSink* previous_ = nullptr;
};

// A TCP server on 127.0.0.1 (port chosen by the system) that accepts one
// connection (or connections of them, one after the other), reads the
// request up to its empty line, and runs the script; connection() tells the
// script which connection it serves (0 first). The port stays taken until the
// last connection ended, then nobody listens there.
class ScriptedServer {
 public:
  // The script gets the connection and the request text; it sends what it
  // likes and returns (the connection is then closed unless kept).
  using Script = std::function<void(platform::Socket& connection, const std::string& request)>;

  explicit ScriptedServer(Script script, int32_t connections = 1);
  ~ScriptedServer();
  uint16_t port() const { return port_; }  // host byte order
  std::string request() {
    std::lock_guard<std::mutex> hold(mutex_);
    return request_;
  }
  bool accepted() const { return accepted_.load(); }
  int32_t connection() const { return connection_.load(); }
  // Asks a script that waits (a stall) to return.
  void Release() { released_.store(true); }
  bool released() const { return released_.load(); }

 private:
  static void Body(void* self);

  Script script_;
  platform::Socket listener_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::string request_;
  std::atomic<bool> accepted_{false};
  std::atomic<int32_t> connection_{0};
  int32_t connections_ = 1;
  std::atomic<bool> released_{false};
  platform::Thread thread_;
};

}  // namespace velmora::testing

#endif
