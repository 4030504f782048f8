#include "source_url.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/interrupt.h"
#include "platform/socket.h"

namespace velmora::cli {

namespace {

Options g_options;
// Several sources of velmora report start their live runs from threads of
// their own: the first start counts.
std::once_flag g_liveOnce;
// Stays false until StartLiveRun has stored the start time, so whoever reads true here may read
// g_started without a lock.
std::atomic<bool> g_live{false};
std::chrono::steady_clock::time_point g_started;

// Dotted IPv4 in network byte order.
bool ParseIpv4(const std::string& text, uint32_t& address) {
  uint32_t parts[4] = {};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t digits = 0;
    uint32_t value = 0;
    // A fourth digit ends the loop and then fails as a missing dot or as text left over. Leading
    // zeros are read as decimal.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
      value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    parts[i] = value;
    if (i < 3 && (at >= text.size() || text[at++] != '.')) return false;
  }
  if (at != text.size()) return false;
  const uint8_t bytes[4] = {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                            static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3])};
  // The first part goes into the lowest byte, where IsMulticast looks for it: the parts 239, 1, 2
  // and 3 give 0x030201EF.
  address = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;  // the bytes in memory order: network byte order on every host
}

bool ParsePort(const std::string& text, uint16_t& port) {
  // Five digits come to 99999 at most, so the sum cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool IsMulticast(uint32_t address) {
  // IPv4 multicast addresses are those whose first part is 224 to 239.
  const uint8_t first = static_cast<uint8_t>(address & 0xFF);
  return first >= 224 && first <= 239;
}

bool ParseUdp(const std::string& rest, SourceUrl& url, std::string& error) {
  std::string endpoint = rest;
  const size_t at = rest.find('@');
  if (at != std::string::npos) {
    const std::string iface = rest.substr(0, at);
    endpoint = rest.substr(at + 1);
    bool number = !iface.empty();
    for (const char c : iface) number = number && c >= '0' && c <= '9';
    // Up to six digits are an interface number, and the limit keeps stoi within its range.
    // Anything else is tried as an IPv4 address and then as an interface name.
    if (number && iface.size() <= 6) {
      url.interfaceIndex = std::stoi(iface);
    } else if (!ParseIpv4(iface, url.interfaceAddress)) {
      url.interfaceIndex = platform::InterfaceIndexByName(iface.c_str());
      if (url.interfaceIndex < 0) {
        error = "\"" + iface +
                "\" is no interface (an IPv4 address, an interface number or the name of one)";
        return false;
      }
    }
  }
  const size_t colon = endpoint.rfind(':');
  uint32_t address = 0;
  if (colon == std::string::npos || !ParseIpv4(endpoint.substr(0, colon), address) ||
      !ParsePort(endpoint.substr(colon + 1), url.port)) {
    error = "a UDP source is udp://[IFACE@]GROUP:PORT with an IPv4 group and a port";
    return false;
  }
  if (IsMulticast(address)) {
    url.group = address;
  } else if (url.interfaceAddress == 0) {
    url.interfaceAddress = address;  // unicast to this host's address
  }
  url.kind = SourceUrl::Kind::kUdp;
  return true;
}

bool ParseHttp(const std::string& rest, SourceUrl& url, std::string& error) {
  const size_t slash = rest.find('/');
  const std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
  std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  const size_t colon = authority.rfind(':');
  // Without a colon the length is npos, so the whole authority becomes the host.
  url.host = authority.substr(0, colon);
  url.service = "80";
  if (colon != std::string::npos) {
    uint16_t port = 0;
    if (!ParsePort(authority.substr(colon + 1), port)) {
      error = "the port of an http:// source is a number from 1 to 65535";
      return false;
    }
    // Writing the number out again drops leading zeros: "0080" becomes "80".
    url.service = std::to_string(port);
  }
  if (url.host.empty() || url.host.find('@') != std::string::npos) {
    error = "an http:// source is http://HOST[:PORT]/PATH[?QUERY]; give credentials with --user";
    return false;
  }
  // "/live?id=5" becomes the path "/live" and the query "id=5"; the question mark is in neither.
  const size_t question = target.find('?');
  if (question != std::string::npos) {
    url.query = target.substr(question + 1);
    target.resize(question);
  }
  url.path = target;
  url.kind = SourceUrl::Kind::kHttp;
  return true;
}

}  // namespace

bool ParseSourceUrl(const std::string& text, SourceUrl& url, std::string& error) {
  // Clears whatever an earlier parse left, so fields the text does not set have their defaults.
  url = SourceUrl{};
  for (const char* scheme : {"udp://", "rtp://"}) {
    // Both schemes are six characters long and give the same kind, so the caller cannot tell them
    // apart afterwards.
    if (text.rfind(scheme, 0) == 0) return ParseUdp(text.substr(6), url, error);
  }
  if (text.rfind("http://", 0) == 0) return ParseHttp(text.substr(7), url, error);
  // TLS is not spoken: the source would otherwise be taken for a file name.
  if (text.rfind("https://", 0) == 0) {
    error = "https:// is not supported (the library reads plain http://, udp:// and rtp://)";
    return false;
  }
  // No known scheme: url keeps its default kind and the text is left to the caller as a path.
  return true;
}

std::string BasicAuthorization(const std::string& userPassword) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "Basic ";
  size_t i = 0;
  // Three bytes make four characters: "a:b" is 0x613A62 and gives "YTpi". The casts to uint8_t
  // keep bytes above 127 from spreading their sign over the others. Adding to i, not subtracting
  // from the size, avoids a wrap on short texts.
  for (; i + 2 < userPassword.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(userPassword[i]) << 16 |
                       static_cast<uint8_t>(userPassword[i + 1]) << 8 |
                       static_cast<uint8_t>(userPassword[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  const size_t left = userPassword.size() - i;
  // One byte left gives two characters and two equals signs, so "a" ends as "YQ=="; two bytes give
  // three characters and one.
  if (left > 0) {
    uint32_t v = static_cast<uint8_t>(userPassword[i]) << 16;
    if (left == 2) v |= static_cast<uint8_t>(userPassword[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(left == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// A plain assignment without a lock, so it must be done before threads that read the options
// start.
void UseLiveOptions(const Options& options) { g_options = options; }

bool LiveStopDue() {
  // Before the live run has started, neither an interrupt nor the time limit counts. After that an
  // interrupt always does, and the limit only when forSeconds is above 0.
  if (!g_live) return false;
  if (platform::Interrupted()) return true;
  return g_options.forSeconds > 0 &&
         std::chrono::steady_clock::now() - g_started >= std::chrono::seconds(g_options.forSeconds);
}

// Used by OpenAndAnalyze (open_source.cpp) once a live source is analysed.
void StartLiveRun() {
  // Later sources join the run in progress: the time limit counts from the first start for all of
  // them. g_live is set last, after the start time and the interrupt watch are in place.
  std::call_once(g_liveOnce, [] {
    g_started = std::chrono::steady_clock::now();
    platform::WatchInterrupts();
    g_live = true;
  });
}

bool LiveRun() { return g_live; }

const Options& LiveOptions() { return g_options; }

}  // namespace velmora::cli
