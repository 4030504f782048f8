/*
 * Composes the text of a GET request and, for a resumed body, a second version of it with a Range
 * line. Host and authorization are checked for control bytes, while path and query are escaped
 * instead. Both builders work on a local string and swap it into the caller's only after the size
 * test. WithRange relies on the blank line that BuildHttpRequest puts last.
 */
#include "net/http_request.h"

#include <string>

namespace velmora::net {

namespace {

constexpr Result kInvalidArgument = static_cast<Result>(0x80070057u);

bool HasControl(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string EncodeTarget(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since a negative char would index outside kDigits; 0xE9 splits into 14 and 9 and
    // becomes "%E9".
    const auto byte = static_cast<uint8_t>(text[i]);
    // An existing %XX is passed as it is, so a target encoded by the host stays.
    const bool escape = byte <= 0x20 || byte >= 0x7F;
    if (!escape) {
      encoded.push_back(static_cast<char>(byte));
      continue;
    }
    encoded.push_back('%');
    encoded.push_back(kDigits[byte >> 4]);
    encoded.push_back(kDigits[byte & 0x0F]);
  }
  return encoded;
}

Result BuildHttpRequest(const std::string& host, const std::string& authorization,
                        const std::string& path, const std::string& query, std::string& request) {
  // A CR or LF here would end its line early and turn the rest of the value into further header
  // lines.
  if (HasControl(host) || HasControl(authorization)) return kInvalidArgument;
  std::string text = path.find('/') == 0 ? "GET " : "GET /";
  text += EncodeTarget(path);
  if (!query.empty()) {
    if (query.find('?') != 0) text += "?";
    text += EncodeTarget(query);
  }
  text += " HTTP/1.0\r\nHost: ";
  text += host;
  text += "\r\n";
  if (!authorization.empty()) {
    text += "Authorization: ";
    text += authorization;
    text += "\r\n";
  }
  text += "\r\n";
  if (text.size() >= static_cast<size_t>(kSendBufferSize)) return kInvalidArgument;
  request.swap(text);
  return kOk;
}

bool WithRange(const std::string& request, int64_t first, std::string& out) {
  // The request ends with its empty line; the range goes before it.
  if (first < 0 || request.size() < 2 || request.compare(request.size() - 2, 2, "\r\n") != 0) {
    return false;
  }
  // Drops only the blank line's CRLF, so the last header keeps its own; first = 500 then adds
  // "Range: bytes=500-" and a new blank line.
  std::string text = request.substr(0, request.size() - 2);
  text += "Range: bytes=";
  text += std::to_string(first);
  text += "-\r\n\r\n";
  if (text.size() >= static_cast<size_t>(kSendBufferSize)) return false;
  out.swap(text);
  return true;
}

}  // namespace velmora::net
