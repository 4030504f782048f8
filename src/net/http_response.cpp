#include "net/http_response.h"

#include <cstring>

#include "platform/debug_output.h"

namespace velmora::net {

namespace {

constexpr int32_t kShortestResponse = 15;  // "HTTP/1.x 200 OK" without its line end
constexpr int32_t kStatusIndex = 9;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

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

void ParseHttpHeaders(const std::string& text, HeaderPairs& pairs) {
  pairs.clear();
  const size_t end = text.find("\r\n\r\n");
  std::vector<std::string> lines;
  SplitAny(end == std::string::npos ? text : text.substr(0, end), "\r\n", lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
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
  if (end != std::string::npos) pairs.emplace_back(std::string(), text.substr(end + 4));
}

int32_t ParseHttpResponse(const uint8_t* bytes, int32_t length, int32_t& headerLength,
                          bool& chunked) {
  headerLength = 0;
  chunked = false;
  if (bytes == nullptr || length < kShortestResponse) {
    platform::DebugLine("Http: Incomplete response.\n");
    return HttpIncomplete;
  }
  if (std::memcmp(bytes + kStatusIndex, "200 OK", 6) != 0) {
    platform::DebugLine("Http: Didn't receive expected 200 OK response\n");
    return HttpRefused;
  }
  const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  size_t end = text.find("\r\n\r\n");
  if (end != std::string::npos) {
    headerLength = static_cast<int32_t>(end + 4);
  } else if ((end = text.find("\n\n")) != std::string::npos) {
    headerLength = static_cast<int32_t>(end + 2);
  } else {
    platform::DebugLine("Http: Incomplete response.\n");
    return HttpIncomplete;
  }
  HeaderPairs pairs;
  ParseHttpHeaders(text.substr(0, static_cast<size_t>(headerLength)), pairs);
  for (auto& [name, value] : pairs) {
    if (name != "TRANSFER-ENCODING") continue;
    std::string coding = value;
    for (char& c : coding) c = Lower(c);
    if (coding == "chunked") {
      chunked = true;
      platform::DebugLine("Http: Server will send chunked data.\n");
    }
    break;
  }
  platform::DebugLine("Http: Server returned 200 OK.\n");
  return HttpAccepted;
}

}  // namespace velmora::net
