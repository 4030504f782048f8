// A tiny JSON reader for test expectations: objects, arrays, strings (with
// the common escapes; \u escapes below 0x80 only, others become '?'),
// numbers, true, false and null. Not for untrusted or large documents.
#ifndef VELMORA_TESTS_SUPPORT_JSON_H
#define VELMORA_TESTS_SUPPORT_JSON_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testing {

class JsonValue {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::kNull; }
  bool isNumber() const { return type_ == Type::kNumber; }
  bool isString() const { return type_ == Type::kString; }
  bool isArray() const { return type_ == Type::kArray; }
  bool isObject() const { return type_ == Type::kObject; }

  bool asBool() const { return boolean_; }
  double asNumber() const { return number_; }
  int64_t asInt() const { return static_cast<int64_t>(number_); }
  const std::string& asString() const { return string_; }
  const std::vector<JsonValue>& items() const { return items_; }  // array
  const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }

  // Object member by key, or nullptr (also for a non-object).
  const JsonValue* Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }

 private:
  friend class JsonParser;
  Type type_ = Type::kNull;
  bool boolean_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// The document, or nothing when it is not valid JSON.
std::optional<JsonValue> ParseJson(std::string_view text);

// Reads and parses a file; nothing when it cannot be read or parsed.
std::optional<JsonValue> ReadJsonFile(const std::string& path);

}  // namespace velmora::testing

#endif
