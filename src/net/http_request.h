// The one HTTP/1.0 request of an HTTP source (RFC 1945 5; RFC 3986 2.1 for
// percent-encoding).
#ifndef VELMORA_NET_HTTP_REQUEST_H
#define VELMORA_NET_HTTP_REQUEST_H

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace velmora::net {

// The request is sent from a buffer of this size with a terminating zero.
inline constexpr int32_t kSendBufferSize = 4096;

// Builds "GET /PATH[?QUERY] HTTP/1.0", the Host line, the Authorization line
// when one is given, and the empty line. Control characters, spaces and
// bytes above 0x7E in path and query are percent-encoded (an existing %XX
// stays). A host or authorization holding a control character, or a request
// that would not fit the send buffer, is refused with E_INVALIDARG and
// request is left as it was.
Result BuildHttpRequest(const std::string& host, const std::string& authorization,
                        const std::string& path, const std::string& query, std::string& request);

// request (from BuildHttpRequest) asking for the body from byte first on
// (RFC 9110 14.2, "Range: bytes=FIRST-"); false, with out untouched, when it
// would not fit the send buffer.
bool WithRange(const std::string& request, int64_t first, std::string& out);

// Percent-encodes what may not stand in a request target as it is.
std::string EncodeTarget(const std::string& text);

}  // namespace velmora::net

#endif
