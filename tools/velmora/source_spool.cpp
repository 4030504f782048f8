/*
 * Makes sure the library gets a path it can read at will. Prepare keeps the path of an ordinary
 * file and copies standard input, pipes, sockets and character devices into a new temporary file;
 * path() is of use only after it answered true. The destructor removes the copy, so the spool must
 * live as long as the path is needed.
 */
#include "source_spool.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "platform/terminal.h"

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

// A new file in the temporary folder that nobody else has created: "x" makes
// the opening fail when the name exists.
std::FILE* CreateTemporary(std::string& path, std::string& error) {
  std::error_code code;
  const fs::path folder = fs::temp_directory_path(code);
  if (code) {
    error = "no temporary folder to copy the source into: " + code.message();
    return nullptr;
  }
  std::random_device random;
  // A name already taken makes the opening fail and another number is tried. After 16 failures of
  // whatever cause it gives up; path is set only on success, so the destructor cannot remove a
  // file that is not ours.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate = folder / ("velmora-source-" + std::to_string(random()) + ".ts");
    std::FILE* file = std::fopen(candidate.string().c_str(), "wbx");
    if (file != nullptr) {
      path = candidate.string();
      return file;
    }
  }
  error = "cannot create a temporary file in " + folder.string() + " to copy the source into";
  return nullptr;
}

}  // namespace

SourceSpool::~SourceSpool() {
  if (temporary_.empty()) return;
  // With an error code the removal does not throw, which a destructor must not do.
  std::error_code code;
  fs::remove(temporary_, code);
}

bool SourceSpool::Prepare(const std::string& source, std::string& error) {
  const bool standardInput = source == "-";
  std::FILE* input = nullptr;
  if (standardInput) {
    platform::SetStandardInputBinary();
    input = stdin;
  } else {
    std::error_code code;
    // status follows symbolic links, so a link to a pipe is copied as well.
    const fs::file_status status = fs::status(source, code);
    const bool stream = status.type() == fs::file_type::fifo ||
                        status.type() == fs::file_type::character ||
                        status.type() == fs::file_type::socket;
    if (!stream) {
      path_ = source;  // a file (or nothing: opening it says why)
      return true;
    }
    input = std::fopen(source.c_str(), "rb");
    if (input == nullptr) {
      error = source + ": cannot be opened for reading";
      return false;
    }
  }
  // temporary_ is set as soon as the file exists, so a copy that fails halfway is still removed.
  std::FILE* output = CreateTemporary(temporary_, error);
  if (output == nullptr) {
    if (!standardInput) std::fclose(input);
    return false;
  }
  std::fprintf(stderr,
               "velmora: %s is not a seekable file: copying it into %s first (the library reads "
               "its source at positions of its own)\n",
               standardInput ? "standard input" : source.c_str(), temporary_.c_str());
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), input);
    if (n > 0 && std::fwrite(buffer.data(), 1, n, output) != n) ok = false;
    // A short read means the end or an error; ferror tells them apart below.
    if (n < buffer.size() || !ok) break;
  }
  const bool readError = std::ferror(input) != 0;
  if (!standardInput) std::fclose(input);
  // Closing writes out what is still buffered, so a full disk may show only here.
  const bool closed = std::fclose(output) == 0;
  if (readError) {
    error = (standardInput ? std::string("standard input") : source) + ": read error";
    return false;
  }
  if (!ok || !closed) {
    error = "write error on the temporary copy " + temporary_ + " (disk full?)";
    return false;
  }
  path_ = temporary_;
  return true;
}

}  // namespace velmora::cli
