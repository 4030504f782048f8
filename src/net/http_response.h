// The status line and header of an HTTP response (RFC 9112 4, 5).
#ifndef VELMORA_NET_HTTP_RESPONSE_H
#define VELMORA_NET_HTTP_RESPONSE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::net {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

enum HttpVerdict : int32_t { HttpRefused = -1, HttpIncomplete = 0, HttpAccepted = 200 };

// Checks the response at bytes[0, length): "200 OK" behind the protocol
// version, the end of the header (CR LF CR LF, or LF LF), and whether the body
// is chunked. Writes a debug line for each verdict.
int32_t ParseHttpResponse(const uint8_t* bytes, int32_t length, int32_t& headerLength,
                          bool& chunked);

// The header lines as pairs: the status line split at its first space, then
// each "NAME: value" with the name upper-cased and both trimmed of spaces;
// the text behind the header as a last pair with an empty name.
void ParseHttpHeaders(const std::string& text, HeaderPairs& pairs);

// The non-empty pieces of text between characters of delimiters.
void SplitAny(const std::string& text, const char* delimiters, std::vector<std::string>& pieces);
// Removes spaces (byte 32 only) from both ends.
void TrimSpaces(std::string& text);

}  // namespace velmora::net

#endif
