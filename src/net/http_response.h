// The status line and header of an HTTP response (RFC 9112 4, 5, 6).
#ifndef VELMORA_NET_HTTP_RESPONSE_H
#define VELMORA_NET_HTTP_RESPONSE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::net {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

enum HttpVerdict : int32_t { HttpRefused = -1, HttpIncomplete = 0, HttpAccepted = 200 };

// What a response header says, as far as a body reader needs it.
struct HttpResponseHead {
  static constexpr size_t kTextCapacity = 64;  // reason and coding, cut and made printable

  int32_t headerLength = 0;
  int32_t status = 0;          // 0 while the status line is incomplete or is no status line
  std::string reason;          // the reason phrase
  bool chunked = false;        // the body has the chunked transfer coding
  int64_t contentLength = -1;  // -1: not given (or not usable beside a transfer coding)
  std::string refusedCoding;   // a transfer coding this reader does not understand
  bool acceptRanges = false;   // Accept-Ranges names bytes: the body can be asked for from N
  // A 206 answer's Content-Range "bytes FIRST-LAST/COMPLETE" (COMPLETE -1
  // for "*"); -1 otherwise.
  int64_t rangeFirst = -1;
  int64_t rangeLast = -1;
  int64_t rangeComplete = -1;
};

// Checks the response at bytes[0, length): a status line "HTTP/1.x NNN
// reason" whose code is 200 (or 206 when a range was asked for, with a
// Content-Range of bytes, RFC 9110 14.4), the end of the header (CR LF CR
// LF, or LF LF), and the transfer codings, each of which must be understood
// (chunked, last, and at most once) or the response is refused. A malformed
// status line or another status is refused as soon as the status line has
// ended. Writes a debug line for each verdict.
int32_t ParseHttpResponse(const uint8_t* bytes, int32_t length, HttpResponseHead& head,
                          bool rangeAsked = false);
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
