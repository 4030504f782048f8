/*
 * Decides from the bytes received so far whether an HTTP response is accepted, refused or still
 * incomplete, and fills a HttpResponseHead for the receiver. The status line is judged first, as
 * soon as its LF is there; the other headers are read only once the blank line has come. They are
 * then split into name and value pairs, which the small readers search for codings, length and
 * ranges. Nothing is kept between calls, so the caller passes the whole header from its first byte
 * each time.
 */
#include "net/http_response.h"

#include <cstring>

#include "platform/debug_output.h"

namespace velmora::net {

namespace {

// Changes ASCII letters only, so names and codings compare alike whatever the C locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Empty pieces are left out, so "a,,b" at "," gives "a" and "b", and a CRLF given as two
// delimiters counts as one break.
void SplitAny(const std::string& text, const char* delimiters, std::vector<std::string>& pieces) {
  pieces.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(delimiters, start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) pieces.push_back(text.substr(start, stop - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void TrimSpaces(std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  const size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
}

// Names are stored in upper case, which is why the readers below compare with "CONTENT-LENGTH" and
// the like. Repeated headers stay separate pairs in the order received, and a line without a colon
// is passed over.
void ParseHttpHeaders(const std::string& text, HeaderPairs& pairs) {
  pairs.clear();
  const size_t end = text.find("\r\n\r\n");
  std::vector<std::string> lines;
  SplitAny(end == std::string::npos ? text : text.substr(0, end), "\r\n", lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The status line has no colon to split at, so its first space serves: "HTTP/1.1 200 OK"
    // becomes "HTTP/1.1" and "200 OK".
    if (i == 0) {
      const size_t space = line.find(' ');
      if (space != std::string::npos)
        pairs.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    TrimSpaces(name);
    for (char& c : name) c = Upper(c);
    std::string value = colon + 1 < line.size() ? line.substr(colon + 1) : std::string();
    TrimSpaces(value);
    pairs.emplace_back(std::move(name), std::move(value));
  }
  // What follows the blank line goes last under an empty name; without a blank line there is no
  // such pair.
  if (end != std::string::npos) pairs.emplace_back(std::string(), text.substr(end + 4));
}

namespace {

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Printable ASCII of text, at most HttpResponseHead::kTextCapacity characters,
// so that what a server sends may stand in a diagnostic line.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (out.size() >= HttpResponseHead::kTextCapacity) break;
    out += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return out;
}

// Where the status line ends (the index of its LF), or -1 while it has not.
int32_t StatusLineEnd(const uint8_t* bytes, int32_t length) {
  const void* found = std::memchr(bytes, '\n', static_cast<size_t>(length));
  return found == nullptr ? -1 : static_cast<int32_t>(static_cast<const uint8_t*>(found) - bytes);
}

// "HTTP/1.x NNN" and a space or the line end (RFC 9112 4): the code, or 0.
int32_t StatusCode(const uint8_t* bytes, int32_t lineEnd) {
  constexpr int32_t kCodeEnd = 12;  // "HTTP/1.x NNN"
  // The length test comes first: with lineEnd at least 12, every index read here and bytes[12]
  // below lie within the line or on its LF.
  if (lineEnd < kCodeEnd || std::memcmp(bytes, "HTTP/1.", 7) != 0 || !Digit(bytes[7]) ||
      bytes[8] != ' ' || !Digit(bytes[9]) || !Digit(bytes[10]) || !Digit(bytes[11])) {
    return 0;
  }
  const uint8_t behind = bytes[kCodeEnd];
  if (behind != ' ' && behind != '\r' && behind != '\n') return 0;
  return (bytes[9] - '0') * 100 + (bytes[10] - '0') * 10 + (bytes[11] - '0');
}

void ReadStatus(const uint8_t* bytes, int32_t lineEnd, HttpResponseHead& head) {
  head.status = StatusCode(bytes, lineEnd);
  if (head.status == 0) return;
  int32_t end = lineEnd;
  if (end > 0 && bytes[end - 1] == '\r') --end;
  // The reason starts at 13, after the code and its space. In "HTTP/1.1 200 OK" end is 15, leaving
  // two characters; a line without a reason leaves head.reason empty.
  if (end > 13) {
    std::string reason(reinterpret_cast<const char*>(bytes) + 13, static_cast<size_t>(end - 13));
    TrimSpaces(reason);
    head.reason = Printable(reason);
  }
}

// Every coding of every Transfer-Encoding line, in order (RFC 9112 6.1):
// chunked is understood, as the last coding and once; identity changes
// nothing. Anything else (gzip, a coding of its own) refuses the response,
// since its bytes would otherwise pass as the stream.
bool ReadCodings(const HeaderPairs& pairs, HttpResponseHead& head) {
  std::vector<std::string> codings;
  for (const auto& [name, value] : pairs) {
    if (name != "TRANSFER-ENCODING") continue;
    std::vector<std::string> pieces;
    SplitAny(value, ",", pieces);
    for (std::string& piece : pieces) {
      // Parameters do not count in the comparison: "Chunked;x=1" is cut at the semicolon and
      // lowered to "chunked".
      const size_t parameters = piece.find(';');
      if (parameters != std::string::npos) piece.resize(parameters);
      TrimSpaces(piece);
      for (char& c : piece) c = Lower(c);
      if (!piece.empty() && piece != "identity") codings.push_back(piece);
    }
  }
  for (size_t i = 0; i < codings.size(); ++i) {
    // Only the last place passes. "gzip, chunked" is refused at gzip, and "chunked, gzip" at
    // chunked, because i + 1 is 1 while two codings are listed.
    if (codings[i] == "chunked" && i + 1 == codings.size()) {
      head.chunked = true;
      continue;
    }
    head.refusedCoding = Printable(codings[i]);
    return false;
  }
  return true;
}

// Content-Length (RFC 9110 8.6), when it is one decimal number; a transfer
// coding makes it meaningless (RFC 9112 6.3).
void ReadLength(const HeaderPairs& pairs, HttpResponseHead& head) {
  if (head.chunked) return;
  for (const auto& [name, value] : pairs) {
    if (name != "CONTENT-LENGTH") continue;
    // Eighteen digits stay below the int64_t maximum of about 9.2e18, so the sum cannot overflow.
    // A longer or non-decimal value leaves contentLength at its default, and the response is still
    // accepted.
    if (value.empty() || value.size() > 18) return;
    int64_t length = 0;
    for (char c : value) {
      if (!Digit(static_cast<uint8_t>(c))) return;
      length = length * 10 + (c - '0');
    }
    // The first Content-Length line decides; later ones are not looked at.
    head.contentLength = length;
    return;
  }
}

// A decimal number of at most 18 digits filling text[from, to), or -1.
int64_t Decimal(const std::string& text, size_t from, size_t to) {
  if (from >= to || to - from > 18) return -1;
  int64_t value = 0;
  for (size_t i = from; i < to; ++i) {
    if (!Digit(static_cast<uint8_t>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Accept-Ranges (RFC 9110 14.3) naming the bytes unit.
void ReadAcceptRanges(const HeaderPairs& pairs, HttpResponseHead& head) {
  for (const auto& [name, value] : pairs) {
    if (name != "ACCEPT-RANGES") continue;
    std::vector<std::string> units;
    SplitAny(value, ", ", units);
    for (std::string& unit : units) {
      for (char& c : unit) c = Lower(c);
      if (unit == "bytes") head.acceptRanges = true;
    }
  }
}

// Content-Range "bytes FIRST-LAST/COMPLETE" or ".../*" (RFC 9110 14.4);
// false when there is none or it is not that.
bool ReadContentRange(const HeaderPairs& pairs, HttpResponseHead& head) {
  for (const auto& [name, value] : pairs) {
    if (name != "CONTENT-RANGE") continue;
    std::string text = value;
    // Lowers just the unit and its space, so "Bytes 500-999/1000" matches as well.
    for (size_t i = 0; i < 6 && i < text.size(); ++i) text[i] = Lower(text[i]);
    if (text.compare(0, 6, "bytes ") != 0) return false;
    const size_t dash = text.find('-', 6);
    const size_t slash = text.find('/', 6);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
    const int64_t first = Decimal(text, 6, dash);
    const int64_t last = Decimal(text, dash + 1, slash);
    const bool unknown = text.compare(slash + 1, std::string::npos, "*") == 0;
    const int64_t complete = unknown ? -1 : Decimal(text, slash + 1, text.size());
    // LAST is inclusive, so it must stay below COMPLETE: 500-999/1000 passes, 500-1000/1000 does
    // not. With "*" there is no total to compare, and complete stays -1. The head is written only
    // after this test.
    if (first < 0 || last < first || (!unknown && (complete < 0 || last >= complete))) {
      return false;
    }
    head.rangeFirst = first;
    head.rangeLast = last;
    head.rangeComplete = complete;
    return true;
  }
  return false;
}

}  // namespace

int32_t ParseHttpResponse(const uint8_t* bytes, int32_t length, HttpResponseHead& head,
                          bool rangeAsked) {
  // Cleared on each call, since the same head is passed again as more of the header arrives.
  head = HttpResponseHead();
  if (bytes == nullptr || length <= 0) {
    platform::DebugLine("Http: Incomplete response.\n");
    return HttpIncomplete;
  }
  const int32_t lineEnd = StatusLineEnd(bytes, length);
  if (lineEnd < 0) {
    // A line that cannot become a status line is refused without waiting.
    const int32_t known = length < 7 ? length : 7;
    // Compares only as many bytes as there are: "HTT" may still grow into a status line and waits,
    // "ICY" is refused at once.
    if (std::memcmp(bytes, "HTTP/1.", static_cast<size_t>(known)) != 0) {
      platform::DebugLine("Http: The answer is not an HTTP/1.x response.\n");
      return HttpRefused;
    }
    platform::DebugLine("Http: Incomplete response.\n");
    return HttpIncomplete;
  }
  ReadStatus(bytes, lineEnd, head);
  if (head.status == 0) {
    platform::DebugLine("Http: The answer is not an HTTP/1.x response.\n");
    return HttpRefused;
  }
  // A 206 counts only as the answer to a range request; unasked, it is refused like other codes
  // that are not 200.
  const bool partial = rangeAsked && head.status == 206;
  // Tested before the header is whole, so an error status is reported without waiting for the
  // rest.
  if (head.status != 200 && !partial) {
    const std::string line =
        "Http: Didn't receive expected 200 OK response: " + std::to_string(head.status) + " " +
        head.reason + "\n";
    platform::DebugLine(line.c_str());
    return HttpRefused;
  }
  const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  size_t end = text.find("\r\n\r\n");
  // headerLength includes the blank line, so it is also the offset of the first body byte. Bare LF
  // line ends are tried only when no CRLF pair is found.
  if (end != std::string::npos) {
    head.headerLength = static_cast<int32_t>(end + 4);
  } else if ((end = text.find("\n\n")) != std::string::npos) {
    head.headerLength = static_cast<int32_t>(end + 2);
  } else {
    platform::DebugLine("Http: Incomplete response.\n");
    return HttpIncomplete;
  }
  HeaderPairs pairs;
  // Cut at headerLength so that body bytes already received cannot be read as header lines.
  ParseHttpHeaders(text.substr(0, static_cast<size_t>(head.headerLength)), pairs);
  if (!ReadCodings(pairs, head)) {
    const std::string line = "Http: Transfer coding not supported: " + head.refusedCoding + "\n";
    platform::DebugLine(line.c_str());
    return HttpRefused;
  }
  // Must follow ReadCodings, because ReadLength ignores Content-Length once head.chunked is set.
  ReadLength(pairs, head);
  ReadAcceptRanges(pairs, head);
  if (partial && !ReadContentRange(pairs, head)) {
    platform::DebugLine("Http: 206 without a Content-Range of bytes.\n");
    return HttpRefused;
  }
  if (head.chunked) platform::DebugLine("Http: Server will send chunked data.\n");
  platform::DebugLine(partial ? "Http: Server returned 206 Partial Content.\n"
                              : "Http: Server returned 200 OK.\n");
  return HttpAccepted;
}

// Both outputs are written whatever the verdict, so they mean something only after HttpAccepted.
int32_t ParseHttpResponse(const uint8_t* bytes, int32_t length, int32_t& headerLength,
                          bool& chunked) {
  HttpResponseHead head;
  const int32_t verdict = ParseHttpResponse(bytes, length, head);
  headerLength = head.headerLength;
  chunked = head.chunked;
  return verdict;
}

}  // namespace velmora::net
