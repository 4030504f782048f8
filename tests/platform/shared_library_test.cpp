/*
 * Opens a system library chosen at compile time, resolves one of its exports, and checks how
 * missing names, closed libraries and failed opens are reported.
 */
#include <gtest/gtest.h>

#include "platform/shared_library.h"

namespace velmora::platform {
namespace {

#if defined(_WIN32)
constexpr const char* kSystemLibrary = "kernel32.dll";
constexpr const char* kSystemSymbol = "GetTickCount64";
#else
constexpr const char* kSystemLibrary = "libc.so.6";
constexpr const char* kSystemSymbol = "strlen";
#endif

TEST(SharedLibrary, ResolvesAnExportOfASystemLibrary) {
  SharedLibrary library;
  ASSERT_TRUE(library.Open(kSystemLibrary));
  EXPECT_TRUE(library.IsOpen());
  EXPECT_NE(library.Symbol(kSystemSymbol), nullptr);
  EXPECT_EQ(library.Symbol("velmora_no_such_symbol"), nullptr);
  EXPECT_EQ(library.Symbol(nullptr), nullptr);
  library.Close();
  EXPECT_FALSE(library.IsOpen());
  // This name resolved above, so nullptr here shows that a lookup depends on the library still
  // being open.
  EXPECT_EQ(library.Symbol(kSystemSymbol), nullptr);
}

TEST(SharedLibrary, RefusesWhatCannotBeLoaded) {
  SharedLibrary library;
  // The bytes C3 A9 are valid UTF-8, so this name is well formed and fails because nothing can be
  // loaded under it, while the last name below is not UTF-8 at all.
  EXPECT_FALSE(library.Open("velmora-no-such-library-\xC3\xA9.dll"));
  EXPECT_FALSE(library.Open(nullptr));
  EXPECT_FALSE(library.Open("\xFF\xFE invalid UTF-8"));
  EXPECT_FALSE(library.IsOpen());
  EXPECT_EQ(library.Symbol(kSystemSymbol), nullptr);
}

}  // namespace
}  // namespace velmora::platform
