// Network sources named on the command line: udp://[IFACE@]GROUP:PORT,
// rtp://[IFACE@]GROUP:PORT and http://HOST[:PORT]/PATH[?QUERY], and the
// settings of a live run (--user, --wait, --for, interrupts).
#ifndef VELMORA_TOOLS_SOURCE_URL_H
#define VELMORA_TOOLS_SOURCE_URL_H

#include <cstdint>
#include <string>

#include "options.h"

namespace velmora::cli {

struct SourceUrl {
  enum class Kind { kFile, kUdp, kHttp } kind = Kind::kFile;
  // UDP and RTP: addresses in network byte order, the port in host order.
  uint32_t group = 0;             // 0: unicast to interfaceAddress
  uint32_t interfaceAddress = 0;  // 0: any
  int32_t interfaceIndex = -1;
  uint16_t port = 0;
  // HTTP
  std::string host, service, path, query;
};

// A text without one of the schemes is a file (kind kFile, true). A URL that
// does not parse answers false with a one-line reason.
bool ParseSourceUrl(const std::string& text, SourceUrl& url, std::string& error);

// The source as messages show it: an http:// URL's credentials (the
// USER:PASSWORD before an @) replaced by ***.
std::string ShownSource(const std::string& text);

// "Basic " and base64 of USER:PASSWORD (RFC 7617).
std::string BasicAuthorization(const std::string& userPassword);

// The options a live source needs; main passes them before the command runs.
void UseLiveOptions(const Options& options);
// True once a live extraction is to end: --for has passed or an interrupt
// came. Always false for a file.
bool LiveStopDue();
// Marks the run as live from now on (open_source.cpp, once analysed).
void StartLiveRun();
// True once StartLiveRun was called.
bool LiveRun();
const Options& LiveOptions();

}  // namespace velmora::cli

#endif
