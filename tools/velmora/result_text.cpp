/*
 * Turns library results into text for the user. DescribeResult matches the codes it knows by name,
 * passes on what IsSourceFailure recognises as a network or HTTP failure to DescribeSourceFailure,
 * and prints the rest in hexadecimal. The last two split a result the same way: the upper 16 bits
 * tell the kind, the lower 16 hold the code. Nothing is stored between calls.
 */
#include "result_text.h"

#include <cstdio>

namespace velmora::cli {

std::string DescribeResult(HRESULT result) {
  switch (result) {
    case S_OK:
      return "S_OK: success";
    case E_VELMORA_NOSYNC:
      return "E_VELMORA_NOSYNC: no transport packet sync found (not an MPEG-2 transport stream?)";
    case E_VELMORA_INCOMPLETE:
      return "E_VELMORA_INCOMPLETE: the analysis ended before every table and stream was found";
    case E_VELMORA_TIMEOUT:
      return "E_VELMORA_TIMEOUT: no data arrived in time";
    case E_FAIL:
      return "E_FAIL: the operation failed";
    case E_NOTIMPL:
      return "E_NOTIMPL: the library does not implement this operation";
    case E_OUTOFMEMORY:
      return "E_OUTOFMEMORY: out of memory";
    case E_INVALIDARG:
      return "E_INVALIDARG: invalid argument";
    case E_POINTER:
      return "E_POINTER: invalid pointer";
    case E_NOINTERFACE:
      return "E_NOINTERFACE: the object does not offer the interface";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "CLASS_E_CLASSNOTAVAILABLE: the library does not provide the class";
    default:
      break;
  }
  // No host name is at hand here, so a general word takes its place, as in "connection reset by
  // the server".
  if (IsSourceFailure(result)) return DescribeSourceFailure(result, "the server");
  char text[64];
  std::snprintf(text, sizeof text, "unknown result 0x%08X", static_cast<unsigned>(result));
  return text;
}

namespace {

// The upper halves of failed HRESULTs that wrap a Win32 error or an HTTP status. Connection
// refused, 10061 or 0x274D, arrives as 0x8007274D, and status 404 as 0x80190194.
constexpr uint32_t kWin32Facility = 0x80070000u;
constexpr uint32_t kHttpFacility = 0x80190000u;

// The reason phrases of RFC 9110 15 for the statuses a stream server answers.
const char* ReasonPhrase(uint32_t status) {
  switch (status) {
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      // An empty phrase makes DescribeSourceFailure give the number alone, as in "HTTP 418".
      return "";
  }
}

}  // namespace

bool IsSourceFailure(HRESULT result) {
  // HRESULT is signed and failures are negative, so the bits are compared as an unsigned value.
  const auto value = static_cast<uint32_t>(result);
  if ((value & 0xFFFF0000u) == kHttpFacility) return true;
  if ((value & 0xFFFF0000u) != kWin32Facility) return false;
  const uint32_t code = value & 0xFFFFu;
  // Only the Winsock and WinHTTP ranges count. Other Win32 errors, such as 0x80070002 for a file
  // not found, are left to DescribeResult's hexadecimal form.
  return (code >= 10004 && code <= 11004) || (code >= 12001 && code <= 12200);
}

// Meant for results that IsSourceFailure accepts: past the HTTP check only the low 16 bits are
// looked at, so another kind of result with the same low half would get the same words.
std::string DescribeSourceFailure(HRESULT result, const std::string& host) {
  const auto value = static_cast<uint32_t>(result);
  const uint32_t code = value & 0xFFFFu;
  if ((value & 0xFFFF0000u) == kHttpFacility) {
    const std::string reason = ReasonPhrase(code);
    return "HTTP " + std::to_string(code) + (reason.empty() ? "" : " " + reason);
  }
  switch (code) {
    case 10061:
      return "connection refused";
    case 10060:
      return "connection timed out";
    case 10054:
      return "connection reset by " + host;
    case 10053:
      return "connection aborted";
    case 10065:
      return "no route to " + host;
    case 10051:
      return "network unreachable";
    case 10050:
      return "network down";
    case 11001:
    case 11004:
      return "cannot resolve " + host;
    case 11002:
      return "cannot resolve " + host + " (no answer from the name server; try again)";
    case 12002:
      return host + " sent nothing for 3 s";
    case 12030:
      return host + " closed the connection before the end of the stream";
    case 12152:
      return host +
             " answered with no HTTP/1.x response the library reads (a malformed answer or "
             "chunk, or a transfer coding it does not support; --debug names it)";
    default:
      break;
  }
  // Codes without words of their own keep both forms: 12029 gives "network error 12029
  // (0x80072EFD)".
  char text[64];
  std::snprintf(text, sizeof text, "network error %u (0x%08X)", static_cast<unsigned>(code),
                static_cast<unsigned>(value));
  return text;
}

}  // namespace velmora::cli
