/*
 * Builds indented JSON text in out_ as values are written one after another. Keys, values and
 * opening brackets pass through BeforeValue, which decides from depth_ and afterKey_ whether a
 * comma and a new line come first. The End calls close the innermost container, and Take hands out
 * the text so far without disturbing that state.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>

#include "display_text.h"

namespace velmora::cli {

namespace {

// Whether byte u is written as it is: printable ASCII but the quote and the
// backslash.
bool Plain(unsigned char u) { return u >= 0x20 && u < 0x80 && u != '"' && u != '\\'; }

}  // namespace

void JsonWriter::AppendEscaped(std::string& out, std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    // Most of an index is plain text: its runs are appended whole.
    size_t plain = i;
    while (plain < value.size() && Plain(static_cast<unsigned char>(value[plain]))) ++plain;
    // For ab"c the first turn appends ab and goes on to escape the quote; the second appends c and
    // leaves the loop, as no byte is left to look at.
    if (plain > i) {
      out.append(value.data() + i, plain - i);
      i = plain;
      if (i == value.size()) break;
    }
    const char c = value[i];
    const unsigned char u = static_cast<unsigned char>(c);
    // JSON is UTF-8: bytes that are not (a file name, say) become U+FFFD.
    if (u >= 0x80) {
      const size_t length = Utf8Length(value, i);
      if (length == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD
      } else {
        out.append(value.substr(i, length));
        // The loop's own step adds the last byte of the sequence. A bad byte is replaced alone,
        // and reading resumes at the one after it.
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
        out += escaped;
      }
    }
  }
}

std::string JsonWriter::Escape(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  AppendEscaped(out, value);
  return out;
}

std::string JsonWriter::Take() {
  // Without this check, a Take after the complete document was taken would give a second line end.
  if (out_.empty()) return {};
  std::string piece = Text();
  out_.clear();
  return piece;
}

void JsonWriter::Indent() {
  out_.push_back('\n');
  out_.append(depth_.size() * 2, ' ');
}

// A value after a key stays on the key's line. In a container, each later member gets a comma
// first, so an array of 1 and 2 has one comma between them; a top-level value gets nothing.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!depth_.empty()) {
    if (depth_.back()) out_.push_back(',');
    depth_.back() = true;
    Indent();
  }
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  out_.push_back('"');
  AppendEscaped(out_, key);
  out_ += "\": ";
  // Set after BeforeValue has placed the key itself, so that the value to come adds no comma or
  // line break.
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_.push_back('{');
  depth_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  // Needs an open container, as back() on an empty depth_ is undefined. It is popped before Indent
  // so the bracket lines up with the line that opened it; an empty object stays {} on one line.
  const bool hadMembers = depth_.back();
  depth_.pop_back();
  if (hadMembers) Indent();
  out_.push_back('}');
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  depth_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  const bool hadMembers = depth_.back();
  depth_.pop_back();
  if (hadMembers) Indent();
  out_.push_back(']');
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  out_.push_back('"');
  AppendEscaped(out_, value);
  out_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Double(double value, int decimals) {
  BeforeValue();
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(value)) {
    out_ += "null";
    return *this;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  out_ += text;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

}  // namespace velmora::cli
