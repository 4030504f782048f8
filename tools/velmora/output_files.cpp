/*
 * Writes files so that a finished name does not show half-written data: the bytes go to the path
 * plus ".part", which is renamed only after a successful close. A TemporaryFile is opened, filled
 * by Append or Write, and then either committed or closed with the rename left for later.
 * WritePartFiles does the latter on several threads, so its caller still has to call
 * CommitTemporary or DiscardTemporary.
 */
#include "output_files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/whole_file.h"

namespace velmora::cli {

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : file_(other.file_), path_(std::move(other.path_)), failed_(other.failed_) {
  // The source gives up the FILE, so a later Close or Discard on it does nothing to the file moved
  // here.
  other.file_ = nullptr;
}

bool TemporaryFile::Open(const std::string& path, std::string& error) {
  // An object used again first closes and deletes the .part file it still had open.
  Discard();
  file_ = CreateForWriting(path + ".part");
  if (file_ == nullptr) {
    error = "cannot create " + path + ".part";
    return false;
  }
  // Index and SUP files grow by many small pieces: written in large blocks.
  std::setvbuf(file_, nullptr, _IOFBF, size_t{1} << 18);
  path_ = path;
  failed_ = false;
  return true;
}

bool TemporaryFile::Append(std::string_view data, std::string& error) {
  if (file_ == nullptr) return false;
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
    error = "write error on " + path_ + ".part (disk full?)";
    return false;
  }
  return true;
}

// Remembers a failure instead of reporting it and ignores later text, so code that writes many
// small pieces need not test each one; Close reports it.
void TemporaryFile::Write(std::string_view text) {
  if (file_ == nullptr || failed_) return;
  failed_ = std::fwrite(text.data(), 1, text.size(), file_) != text.size();
}

bool TemporaryFile::Close(std::string& error) {
  if (file_ == nullptr) return false;
  // Closing flushes the buffer, so a full disk may show only here; the result counts as much as
  // that of the writes.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed) {
    error = "write error on " + path_ + ".part (disk full?)";
    DiscardTemporary(path_);
    return false;
  }
  return true;
}

bool TemporaryFile::Commit(std::string& error) {
  // The rename is reached only when Close has succeeded.
  return Close(error) && CommitTemporary(path_, error);
}

void TemporaryFile::Discard() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  DiscardTemporary(path_);
}

std::FILE* CreateForWriting(const std::string& path) {
  // Whatever has the name goes first (a link itself, not what it points to);
  // "x" then refuses anything that took its place meanwhile.
  std::error_code code;
  // remove would also delete an empty folder, so a folder is left alone and the open below fails
  // on it.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, code))) {
    std::filesystem::remove(path, code);
  }
  return std::fopen(path.c_str(), "wbx");
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, std::string& error) {
  const size_t slash = path.find_last_of('/');
  // "out/a.png" gives "out", "a.png" gives "." and "/a.png" gives "/".
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  switch (platform::WriteWholeFile(folder.c_str(), path.c_str(), data, size)) {
    case platform::WholeFileResult::kWritten:
      return true;
    case platform::WholeFileResult::kFailed:
      error = "write error on " + path + " (disk full?)";
      return false;
    case platform::WholeFileResult::kExists:  // replaced whole by a rename
    case platform::WholeFileResult::kUnsupported:
      break;
  }
  TemporaryFile file;
  return file.Open(path, error) &&
         file.Append(std::string_view(reinterpret_cast<const char*>(data), size), error) &&
         file.Commit(error);
}

void WritePartFiles(std::vector<PartFile>& files, size_t threads) {
  // Each index is handed out once, so a PartFile is touched by one thread and needs no lock.
  std::atomic<size_t> next{0};
  const auto work = [&files, &next] {
    for (size_t i = next++; i < files.size(); i = next++) {
      PartFile& part = files[i];
      TemporaryFile file;
      // One file that cannot be opened leaves its reason in error, and the thread goes on to the
      // next.
      if (!file.Open(part.path, part.error)) continue;
      part.build(file);
      part.written = file.Close(part.error);
    }
  };
  std::vector<std::thread> helpers;
  // Starts at 1 because the calling thread works too: 3 files and 8 threads make two helpers.
  for (size_t t = 1; t < std::min(threads, files.size()); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this one writes the rest
    }
  }
  work();
  // The helpers use files and next by reference, so they must end before this returns.
  for (std::thread& helper : helpers) helper.join();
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
  // A folder that exists already is no error; the second test makes sure that a folder really is
  // there.
  if (code || !std::filesystem::is_directory(path, code)) {
    error = "cannot create the output folder " + path + (code ? ": " + code.message() : "");
    return false;
  }
  return true;
}

}  // namespace velmora::cli
