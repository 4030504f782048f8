// Helpers of the end-to-end tests of the velmora tool: running it as a
// subprocess, JSON documents as trees, an XML well-formedness check and the PNG
// header.
#ifndef VELMORA_TESTS_TOOLS_TOOL_HARNESS_H
#define VELMORA_TESTS_TOOLS_TOOL_HARNESS_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testing {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Path of the tool, or "" when the build has none (then tests skip).
std::string ToolPath();
// Runs the tool with the arguments (already quoted as needed).
ToolRun RunTool(const std::string& arguments);
// The same with standard input taken from a shell command's output ("cat F").
ToolRun RunToolFed(const std::string& feeder, const std::string& arguments);
// Runs any shell command line, capturing its output streams.
ToolRun RunCommand(const std::string& command);
// Path of velmora_sample_generator, or "" when the build has none.
std::string SampleGeneratorPath();
// Quotes a path for the shell.
std::string Quote(const std::string& text);
// A fresh empty folder below the system's temporary folder.
std::filesystem::path FreshFolder(const std::string& name);
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

std::filesystem::path SamplePath();
std::filesystem::path TestdataPath(const std::string& name);

// JSON values as the tests need them.
struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  bool Has(const std::string& key) const { return members.count(key) != 0; }
  const Json& operator[](const std::string& key) const;
  const Json& operator[](size_t index) const { return items.at(index); }
  int64_t Int() const { return static_cast<int64_t>(number); }
};
// Parses a whole document; answers false on any syntax error.
bool ParseJson(const std::string& text, Json& value, std::string& error);

// Well-formed XML: one root element, balanced tags, quoted attributes, known
// entities. Answers false with a reason.
bool CheckXmlWellFormed(const std::string& text, std::string& error);

// Width and height from a PNG file's IHDR chunk; false when not a PNG.
bool ReadPngSize(const std::filesystem::path& path, uint32_t& width, uint32_t& height);

}  // namespace velmora::testing

#endif
