/*
 * Parses JSON text into a tree of JsonValue by recursive descent. Both entry points lead to
 * JsonParser::Document, which calls Value for the root; Value chooses a branch by the next
 * character and calls itself for members and items. The steps share one cursor, at_, which never
 * moves back, so a failure inside a string, array or object ends the whole parse.
 */
#include "support/json.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmora::testing {

const JsonValue* JsonValue::Find(std::string_view key) const {
  // Searches in document order, so the first of several equal keys wins. The pointer refers to
  // this value's own storage and must not outlive it.
  for (const auto& [name, value] : members_) {
    if (name == key) return &value;
  }
  return nullptr;
}

class JsonParser {
 public:
  // Keeps only a view, so the text must outlive the parser.
  explicit JsonParser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document() {
    JsonValue value;
    if (!Value(value, 0)) return std::nullopt;
    SkipSpace();
    // Anything but white space after the root is an error: 1 2 parses the 1 and fails here.
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  static constexpr int kMaxDepth = 64;

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool Consume(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // The cursor moves only on a match, so Value can try one word after another. at_ must not be
  // past the end, where substr throws.
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool String(std::string& out) {
    if (!Consume('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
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
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          // The digits are copied because strtol needs a terminated string. 0041 gives 65, the
          // letter A. Each escape yields one character, so a surrogate pair becomes two question
          // marks.
          const long code = std::strtol(std::string(text_.substr(at_, 4)).c_str(), nullptr, 16);
          at_ += 4;
          out.push_back(code < 0x80 ? static_cast<char>(code) : '?');
          break;
        }
        default:
          out.push_back(e);
          break;  // \" \\ \/
      }
    }
    return false;
  }

  bool Value(JsonValue& v, int depth) {
    // Bounds the recursion so that deep nesting fails instead of using up the stack. The root has
    // depth 0, so depth 64 is still accepted and 65 is not.
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      v.type_ = JsonValue::Type::kObject;
      // The empty object is handled first because the loop demands a member. For the same reason a
      // trailing comma fails: String finds no opening quote after it.
      if (Consume('}')) return true;
      do {
        std::string key;
        JsonValue member;
        if (!String(key) || !Consume(':') || !Value(member, depth + 1)) return false;
        v.members_.emplace_back(std::move(key), std::move(member));
      } while (Consume(','));
      return Consume('}');
    }
    if (c == '[') {
      ++at_;
      v.type_ = JsonValue::Type::kArray;
      if (Consume(']')) return true;
      do {
        JsonValue item;
        if (!Value(item, depth + 1)) return false;
        v.items_.push_back(std::move(item));
      } while (Consume(','));
      return Consume(']');
    }
    if (c == '"') {
      v.type_ = JsonValue::Type::kString;
      return String(v.string_);
    }
    if (Literal("true")) {
      v.type_ = JsonValue::Type::kBool;
      v.boolean_ = true;
      return true;
    }
    if (Literal("false")) {
      v.type_ = JsonValue::Type::kBool;
      return true;
    }
    // Callers pass a fresh JsonValue, whose type is already kNull, so there is nothing to set.
    if (Literal("null")) return true;
    // strtod needs a terminated string, which a view does not promise, hence the copy.
    const std::string rest(text_.substr(at_, 64));
    char* end = nullptr;
    v.number_ = std::strtod(rest.c_str(), &end);
    // A number is the last choice left, so if strtod used no characters the text is no JSON value.
    if (end == rest.c_str()) return false;
    v.type_ = JsonValue::Type::kNumber;
    at_ += static_cast<size_t>(end - rest.c_str());
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

std::optional<JsonValue> ParseJson(std::string_view text) { return JsonParser(text).Document(); }

std::optional<JsonValue> ReadJsonFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream buffer;
  buffer << file.rdbuf();
  // The temporary string lives until ParseJson returns, and the result holds its own copies, so no
  // view outlasts the text.
  return ParseJson(buffer.str());
}

}  // namespace velmora::testing
