/*
 * Runs a scripted TCP server on a thread of its own: the constructor binds a loopback port, and
 * the thread then takes its connections one by one, reads each request and hands both to the
 * script. The test and the thread share the request text under a mutex and the progress flags as
 * atomics.
 */
#include "net_test_support.h"

#include "platform/event.h"
#include "platform/tick.h"
#include "support/ts_writer.h"

namespace velmora::testing {

namespace {
// Winsock wants its start-up before the first socket a test opens itself.
[[maybe_unused]] const int32_t kNetworkStarted = platform::NetworkStartup();
}  // namespace

ScriptedServer::ScriptedServer(Script script, int32_t connections)
    : script_(std::move(script)), connections_(connections) {
  platform::NetworkStartup();
  // A failure up to the listen leaves port() at 0 and the thread unstarted.
  if (listener_.OpenTcp() != 0) return;
  listener_.SetReuseAddress();
  const platform::Ipv4Endpoint local{platform::HostToNetwork32(0x7F000001), 0};
  if (listener_.Bind(local) != 0 || listener_.Listen(1) != 0) return;
  platform::Ipv4Endpoint bound;
  listener_.LocalEndpoint(bound);
  port_ = platform::NetworkToHost16(bound.port);
  thread_.Start(&Body, this, platform::ThreadPriority::Normal);
}

ScriptedServer::~ScriptedServer() {
  // Set before the wait, or a script that stalls until released() would keep the thread from
  // ending.
  released_.store(true);
  thread_.Wait(platform::kInfinite);
  listener_.Close();
  platform::NetworkCleanup();
}

void ScriptedServer::Body(void* self) {
  auto* server = static_cast<ScriptedServer*>(self);
  for (int32_t index = 0; index < server->connections_; ++index) {
    platform::Socket connection;
    if (server->listener_.Accept(connection, 10000) != 0) break;
    server->connection_.store(index);
    server->accepted_.store(true);
    std::string request;
    char bytes[1024];
    const uint64_t started = platform::TickCount64();
    // A time-out or a closed peer ends the reading too, so the script may get a partial or empty
    // request.
    while (request.find("\r\n\r\n") == std::string::npos &&
           platform::TickCount64() - started < 5000) {
      int32_t error = 0;
      const int32_t got = connection.Receive(bytes, sizeof bytes, 5000, error);
      if (got <= 0) break;
      request.append(bytes, static_cast<size_t>(got));
    }
    {
      std::lock_guard<std::mutex> hold(server->mutex_);
      server->request_ = request;
    }
    server->script_(connection, request);
    if (connection.Valid()) connection.ShutdownSend();
  }
  server->listener_.Close();  // a later connection is refused
}

}  // namespace velmora::testing
