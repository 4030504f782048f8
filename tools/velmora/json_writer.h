// A small streaming JSON writer: objects, arrays, strings, numbers, booleans,
// two-space indentation. It tracks commas itself; callers nest Begin/End.
#ifndef VELMORA_TOOLS_JSON_WRITER_H
#define VELMORA_TOOLS_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

class JsonWriter {
 public:
  // Members of an object: Key() then a value or Begin*.
  JsonWriter& Key(std::string_view key);
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Double(double value, int decimals);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The document so far, with a final line end once complete.
  std::string Text() const { return depth_.empty() ? out_ + "\n" : out_; }
  // What was written since the last Take, with the final line end once
  // complete: a long document can go out in pieces.
  std::string Take();

  static std::string Escape(std::string_view value);
  // Escape's text appended to out.
  static void AppendEscaped(std::string& out, std::string_view value);

 private:
  void BeforeValue();
  void Indent();

  std::string out_;
  std::vector<bool> depth_;  // per open container: has it a member yet
  bool afterKey_ = false;
};

}  // namespace velmora::cli

#endif
