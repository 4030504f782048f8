#include "tool_harness.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace velmora::testing {

std::string ToolPath() {
#ifdef VELMORA_CLI_PATH
  return VELMORA_CLI_PATH;
#else
  return "";
#endif
}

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
  static std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("velmora-tool-" + name + "-" + std::to_string(random() % 1000000));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

std::string ReadFile(const std::filesystem::path& path) {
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

ToolRun RunTool(const std::string& arguments) {
  ToolRun run;
  const std::filesystem::path folder = FreshFolder("run");
  const std::filesystem::path out = folder / "stdout";
  const std::filesystem::path err = folder / "stderr";
  const std::string command = Quote(ToolPath()) + " " + arguments + " >" + Quote(out.string()) +
                              " 2>" + Quote(err.string()) + " </dev/null";
  const int status = std::system(command.c_str());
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

std::filesystem::path SamplePath() {
  return std::filesystem::path(VELMORA_SOURCE_DIR) / "samples" / "subtitles-eng-deu.ts";
}

std::filesystem::path TestdataPath(const std::string& name) {
  return std::filesystem::path(VELMORA_TESTDATA_DIR) / name;
}

const Json& Json::operator[](const std::string& key) const {
  static const Json kNull;
  auto it = members.find(key);
  return it == members.end() ? kNull : it->second;
}

namespace {

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  bool Document(Json& value, std::string& error) {
    if (!Value(value, 0)) {
      error = "JSON syntax error near offset " + std::to_string(pos_);
      return false;
    }
    Space();
    if (pos_ != text_.size()) {
      error = "trailing bytes after the JSON document at " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  void Space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool Literal(const char* word) {
    const std::string w = word;
    if (text_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }
  bool String(std::string& out) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (pos_ >= text_.size()) return false;
        const char e = text_[pos_++];
        switch (e) {
          case '"':
          case '\\':
          case '/':
            out.push_back(e);
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'u':
            if (pos_ + 4 > text_.size()) return false;
            out.push_back('?');
            pos_ += 4;
            break;
          default:
            return false;
        }
      } else {
        out.push_back(c);
      }
    }
    if (pos_ >= text_.size()) return false;
    ++pos_;
    return true;
  }
  bool Value(Json& value, int depth) {
    if (depth > 64) return false;
    Space();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '{') {
      value.type = Json::Type::kObject;
      ++pos_;
      Space();
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      for (;;) {
        Space();
        std::string key;
        if (!String(key)) return false;
        Space();
        if (pos_ >= text_.size() || text_[pos_++] != ':') return false;
        if (value.members.count(key) != 0) return false;  // duplicate keys are a writer bug
        if (!Value(value.members[key], depth + 1)) return false;
        Space();
        if (pos_ >= text_.size()) return false;
        if (text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (text_[pos_] == '}') {
          ++pos_;
          return true;
        }
        return false;
      }
    }
    if (c == '[') {
      value.type = Json::Type::kArray;
      ++pos_;
      Space();
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      for (;;) {
        value.items.emplace_back();
        if (!Value(value.items.back(), depth + 1)) return false;
        Space();
        if (pos_ >= text_.size()) return false;
        if (text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (text_[pos_] == ']') {
          ++pos_;
          return true;
        }
        return false;
      }
    }
    if (c == '"') {
      value.type = Json::Type::kString;
      return String(value.text);
    }
    if (Literal("true")) {
      value.type = Json::Type::kBool;
      value.boolean = true;
      return true;
    }
    if (Literal("false")) {
      value.type = Json::Type::kBool;
      return true;
    }
    if (Literal("null")) {
      value.type = Json::Type::kNull;
      return true;
    }
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' ||
            text_[pos_] == 'e' || text_[pos_] == 'E' || text_[pos_] == '+' || text_[pos_] == '-')) {
      ++pos_;
    }
    if (pos_ == start) return false;
    value.type = Json::Type::kNumber;
    char* end = nullptr;
    const std::string number = text_.substr(start, pos_ - start);
    value.number = std::strtod(number.c_str(), &end);
    return end == number.c_str() + number.size();
  }

  const std::string& text_;
  size_t pos_ = 0;
};

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' ||
         c == '.';
}

// Text and attribute values: '<' is not allowed, '&' only as a known entity.
bool CheckText(const std::string& text, size_t begin, size_t end, bool attribute) {
  for (size_t i = begin; i < end; ++i) {
    if (text[i] == '<') return false;
    if (attribute && text[i] == '"') return false;
    if (text[i] == '&') {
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
  value = Json{};
  return JsonParser(text).Document(value, error);
}

bool CheckXmlWellFormed(const std::string& text, std::string& error) {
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
    if (open.empty()) {
      for (size_t i = pos; i < textEnd; ++i) {
        if (!std::isspace(static_cast<unsigned char>(text[i]))) {
          error = "text outside the root element at " + std::to_string(i);
          return false;
        }
      }
    }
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
      if (pos >= text.size() || text[pos] != '>' || open.empty() || open.back() != name) {
        error = "mismatched closing tag </" + name + "> at " + std::to_string(lt);
        return false;
      }
      open.pop_back();
      ++pos;
      continue;
    }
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
      if (text.compare(pos, 2, "/>") == 0) {
        pos += 2;
        break;
      }
      const size_t attrStart = pos;
      while (pos < text.size() && IsNameChar(text[pos])) ++pos;
      const std::string attribute = text.substr(attrStart, pos - attrStart);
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
  if (bytes.size() < 33 || bytes.compare(0, 8, reinterpret_cast<const char*>(kSignature), 8) != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    return false;
  }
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
