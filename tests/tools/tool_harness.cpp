/*
 * Runs shell commands for the tests and checks the documents that come out. The tool runners build
 * a quoted command line and hand it to one function, which sends both output streams to files in a
 * fresh folder, waits for the end, reads them back and deletes the folder. JSON goes through the
 * shared reader and is then copied into a tree that is easy to index. XML is checked by a single
 * forward scan with a stack of open elements, and PNG sizes are read from fixed offsets in the
 * header.
 */
#include "tool_harness.h"

#include "support/json.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace velmora::testing {

std::string ToolPath() {
#ifdef VELMORA_CLI_PATH
  // The path is fixed when the tests are compiled.
  return VELMORA_CLI_PATH;
#else
  return "";
#endif
}

// Inside single quotes a POSIX shell takes each character literally except the quote itself. That
// one is written by closing the quotes, adding an escaped quote and opening them again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

std::filesystem::path FreshFolder(const std::string& name) {
  // Seeded once per process, so repeated calls with one name draw successive numbers.
  static std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("velmora-tool-" + name + "-" + std::to_string(random() % 1000000));
  // The number has at most six digits and may match a folder left by an earlier run, so its
  // contents are cleared first.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends and PNG bytes as they are. A file that can't be opened gives an
  // empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

ToolRun RunCommand(const std::string& command) {
  ToolRun run;
  const std::filesystem::path folder = FreshFolder("run");
  const std::filesystem::path out = folder / "stdout";
  const std::filesystem::path err = folder / "stderr";
  // The parentheses make the redirections cover the whole command. Without them, in "cat F | tool"
  // they would apply to the last program alone and errors from the feeder would escape the
  // capture.
  const std::string line =
      "(" + command + ") >" + Quote(out.string()) + " 2>" + Quote(err.string());
  // Returns once the shell has finished, so both files are complete when they are read below. With
  // a POSIX wait status, exit code 2 arrives as 0x0200 and gives 2; an end by signal 9 gives 128 +
  // 9 = 137.
  const int status = std::system(line.c_str());
#ifdef _WIN32
  run.exitCode = status;
#else
  // A wait status: the exit code in bits 8-15 when the program exited.
  run.exitCode = (status & 0x7F) == 0 ? (status >> 8) & 0xFF : 128 + (status & 0x7F);
#endif
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  std::filesystem::remove_all(folder);
  return run;
}

ToolRun RunTool(const std::string& arguments) {
  // With /dev/null as its input, a tool that reads standard input meets the end at once instead of
  // waiting for a terminal.
  return RunCommand(Quote(ToolPath()) + " " + arguments + " </dev/null");
}

ToolRun RunToolFed(const std::string& feeder, const std::string& arguments) {
  // The tool comes last in the pipeline, so by the usual shell rule the exit code is the tool's
  // and not the feeder's.
  return RunCommand(feeder + " | " + Quote(ToolPath()) + " " + arguments);
}

std::string SampleGeneratorPath() {
#ifdef VELMORA_SAMPLE_GENERATOR_PATH
  return VELMORA_SAMPLE_GENERATOR_PATH;
#else
  return "";
#endif
}

std::filesystem::path SamplePath() {
  return std::filesystem::path(VELMORA_SOURCE_DIR) / "samples" / "subtitles-eng-deu.ts";
}

std::filesystem::path TestdataPath(const std::string& name) {
  return std::filesystem::path(VELMORA_TESTDATA_DIR) / name;
}

const Json& Json::operator[](const std::string& key) const {
  // One shared null value stands for a missing key. It has no members itself, so a chain such as
  // doc["a"]["b"] ends in null when "a" is absent, and a lookup adds nothing to the map. Indexing
  // an array past its end throws instead, through at().
  static const Json kNull;
  auto it = members.find(key);
  return it == members.end() ? kNull : it->second;
}

namespace {

// The tests read the tool's JSON through the shared reader, as a tree that
// indexes conveniently.
Json Convert(const JsonValue& from) {
  // Starts as null, so the null case has nothing to set.
  Json to;
  switch (from.type()) {
    case JsonValue::Type::kNull:
      break;
    case JsonValue::Type::kBool:
      to.type = Json::Type::kBool;
      to.boolean = from.asBool();
      break;
    case JsonValue::Type::kNumber:
      to.type = Json::Type::kNumber;
      to.number = from.asNumber();
      break;
    case JsonValue::Type::kString:
      to.type = Json::Type::kString;
      to.text = from.asString();
      break;
    case JsonValue::Type::kArray:
      to.type = Json::Type::kArray;
      for (const JsonValue& item : from.items()) to.items.push_back(Convert(item));
      break;
    case JsonValue::Type::kObject:
      to.type = Json::Type::kObject;
      // Members land in a map sorted by key, so their order in the document is lost; a repeated
      // key would keep the last value assigned.
      for (const auto& [key, value] : from.members()) to.members[key] = Convert(value);
      break;
  }
  return to;
}

bool IsNameChar(char c) {
  // The cast matters: isalnum is undefined for negative values, which bytes above 0x7F are where
  // char is signed.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' ||
         c == '.';
}

// Text and attribute values: '<' is not allowed, '&' only as a known entity.
bool CheckText(const std::string& text, size_t begin, size_t end, bool attribute) {
  for (size_t i = begin; i < end; ++i) {
    if (text[i] == '<') return false;
    if (attribute && text[i] == '"') return false;
    if (text[i] == '&') {
      // The semicolon is part of each entity, so "&amp;" passes while "&amp" and numeric
      // references such as "&#38;" are refused. No entity contains '<' or '"', the characters that
      // end a run, so a match can't reach past the end.
      static const char* const kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
      bool known = false;
      for (const char* entity : kEntities) {
        known = known || text.compare(i, std::string(entity).size(), entity) == 0;
      }
      if (!known) return false;
    }
  }
  return true;
}

}  // namespace

bool ParseJson(const std::string& text, Json& value, std::string& error) {
  // The string_view overload is the shared reader. When it fails, value keeps what it held before.
  const std::optional<JsonValue> document = ParseJson(std::string_view(text));
  if (!document) {
    error = "not valid JSON";
    return false;
  }
  value = Convert(*document);
  return true;
}

bool CheckXmlWellFormed(const std::string& text, std::string& error) {
  // Names of the elements entered and not yet closed, innermost last. The scan takes plain tags
  // only: comments, CDATA sections and a DOCTYPE start with "<!" and are refused as tags without a
  // name.
  std::vector<std::string> open;
  size_t pos = 0;
  bool rootSeen = false;
  if (text.compare(0, 5, "<?xml") == 0) {
    pos = text.find("?>");
    if (pos == std::string::npos) {
      error = "unterminated XML declaration";
      return false;
    }
    pos += 2;
  }
  while (pos < text.size()) {
    const size_t lt = text.find('<', pos);
    const size_t textEnd = lt == std::string::npos ? text.size() : lt;
    if (!CheckText(text, pos, textEnd, false)) {
      error = "bad character data at " + std::to_string(pos);
      return false;
    }
    // Before the root opens and after it closes the stack is empty, and only white space may stand
    // there.
    if (open.empty()) {
      for (size_t i = pos; i < textEnd; ++i) {
        if (!std::isspace(static_cast<unsigned char>(text[i]))) {
          error = "text outside the root element at " + std::to_string(i);
          return false;
        }
      }
    }
    // The text after the last tag has been checked by now, so the scan can end.
    if (lt == std::string::npos) break;
    pos = lt + 1;
    const bool closing = pos < text.size() && text[pos] == '/';
    if (closing) ++pos;
    const size_t nameStart = pos;
    while (pos < text.size() && IsNameChar(text[pos])) ++pos;
    const std::string name = text.substr(nameStart, pos - nameStart);
    if (name.empty()) {
      error = "tag without a name at " + std::to_string(lt);
      return false;
    }
    if (closing) {
      while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
      // A closing tag must match the innermost open element: in <a><b></a> the top of the stack is
      // b, so </a> is refused.
      if (pos >= text.size() || text[pos] != '>' || open.empty() || open.back() != name) {
        error = "mismatched closing tag </" + name + "> at " + std::to_string(lt);
        return false;
      }
      open.pop_back();
      ++pos;
      continue;
    }
    // An empty stack alone would also hold for the first element; the flag tells them apart, even
    // when the root was <a/> and never entered the stack.
    if (open.empty() && rootSeen) {
      error = "second root element <" + name + ">";
      return false;
    }
    rootSeen = true;
    std::vector<std::string> attributes;
    for (;;) {
      while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
      if (pos >= text.size()) {
        error = "unterminated tag <" + name + ">";
        return false;
      }
      if (text[pos] == '>') {
        open.push_back(name);
        ++pos;
        break;
      }
      // An empty element has no content to close, so it is not pushed.
      if (text.compare(pos, 2, "/>") == 0) {
        pos += 2;
        break;
      }
      const size_t attrStart = pos;
      while (pos < text.size() && IsNameChar(text[pos])) ++pos;
      const std::string attribute = text.substr(attrStart, pos - attrStart);
      // The length is tested before the two characters are read. The value must follow at once in
      // double quotes, so a='1' and a = "1" are refused.
      if (attribute.empty() || pos + 1 >= text.size() || text[pos] != '=' || text[pos + 1] != '"') {
        error = "bad attribute in <" + name + "> at " + std::to_string(attrStart);
        return false;
      }
      for (const std::string& seen : attributes) {
        if (seen == attribute) {
          error = "duplicate attribute " + attribute + " in <" + name + ">";
          return false;
        }
      }
      attributes.push_back(attribute);
      const size_t valueStart = pos + 2;
      const size_t valueEnd = text.find('"', valueStart);
      if (valueEnd == std::string::npos || !CheckText(text, valueStart, valueEnd, true)) {
        error = "bad attribute value of " + attribute;
        return false;
      }
      pos = valueEnd + 1;
    }
  }
  if (!open.empty()) {
    error = "element <" + open.back() + "> not closed";
    return false;
  }
  if (!rootSeen) {
    error = "no root element";
    return false;
  }
  return true;
}

bool ReadPngSize(const std::filesystem::path& path, uint32_t& width, uint32_t& height) {
  const std::string bytes = ReadFile(path);
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // 33 bytes are the 8 of the signature and a whole IHDR chunk: 4 of length, 4 of type, 13 of data
  // and 4 of CRC. The type therefore starts at byte 12 and the width at byte 16.
  if (bytes.size() < 33 || bytes.compare(0, 8, reinterpret_cast<const char*>(kSignature), 8) != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    return false;
  }
  // Reads a big-endian number. Each byte goes through unsigned char so that 0x80 and above is not
  // sign-extended into the higher bits; 00 00 02 D0 gives 720.
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
  };
  width = be32(16);
  height = be32(20);
  return true;
}

}  // namespace velmora::testing
