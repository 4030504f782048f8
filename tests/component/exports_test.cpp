// The shared library exports the two entry points and nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

#if !defined(_WIN32)
// Runs nm through the shell on the built library and compares the dynamic symbols it defines with
// the two entry points. The listing passes through a temporary file, which is removed before the
// comparison. Since whole sets are compared, a missing name fails as well as an extra one.
TEST(SharedLibrary, ExportsExactlyTheTwoEntryPoints) {
  const std::filesystem::path output =
      std::filesystem::temp_directory_path() / "velmora-exports.txt";
  const std::string command = std::string("nm -D --defined-only '") + VELMORA_SHARED_LIBRARY +
                              "' > '" + output.string() + "'";
  ASSERT_EQ(std::system("command -v nm > /dev/null"), 0) << "nm (binutils) not found on PATH";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(output);
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A line with fewer than three fields leaves the name empty and is skipped.
    fields >> address >> type >> name;
    if (!name.empty()) names.insert(name);
  }
  std::filesystem::remove(output);
  EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject"}));
}
#endif

}  // namespace
