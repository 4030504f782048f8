#include "output_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace velmora::cli {

bool WriteTemporary(const std::string& path, const std::string& text, std::string& error) {
  const std::string temporary = path + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create " + temporary;
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "write error on " + temporary;
    DiscardTemporary(path);
    return false;
  }
  return true;
}

bool CommitTemporary(const std::string& path, std::string& error) {
  std::error_code code;
  std::filesystem::rename(path + ".part", path, code);
  if (code) {
    error = "cannot rename " + path + ".part to " + path + ": " + code.message();
    return false;
  }
  return true;
}

void DiscardTemporary(const std::string& path) {
  std::error_code code;
  std::filesystem::remove(path + ".part", code);
}

void RemoveFile(const std::string& path) {
  std::error_code code;
  std::filesystem::remove(path, code);
}

bool MakeFolder(const std::string& path, std::string& error) {
  std::error_code code;
  std::filesystem::create_directories(path, code);
  if (code || !std::filesystem::is_directory(path, code)) {
    error = "cannot create the output folder " + path + (code ? ": " + code.message() : "");
    return false;
  }
  return true;
}

}  // namespace velmora::cli
