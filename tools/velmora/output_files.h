// Writing index files so that a reader never sees a half-written one: the
// text goes to NAME.part first and is renamed to NAME when complete.
#ifndef VELMORA_TOOLS_OUTPUT_FILES_H
#define VELMORA_TOOLS_OUTPUT_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text_out.h"

namespace velmora::cli {

// A file written in pieces to path.part and renamed to path by Commit (or by
// Close and later CommitTemporary); the destructor removes a .part not
// closed. A failed Write is remembered and reported by Close or Commit.
class TemporaryFile final : public TextOut {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() { Discard(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;

  bool Open(const std::string& path, std::string& error);
  bool Append(std::string_view data, std::string& error);
  void Write(std::string_view text) override;
  // Closes path.part, removing it on a write error; answers false with a reason.
  bool Close(std::string& error);
  // Closes and renames; answers false with a reason.
  bool Commit(std::string& error);
  void Discard();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  bool failed_ = false;
};

// Creates path for writing in binary, replacing a file or a symbolic link of
// that name but never writing through a link; nullptr on failure.
std::FILE* CreateForWriting(const std::string& path);

// Writes a whole file under path: never partly there under that name, even
// when the process is killed. Through an unnamed file linked when complete
// where the system has them (platform/whole_file.h), else path.part renamed.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, std::string& error);
// A file to write to path.part: build writes its text. written and error
// say how it went.
struct PartFile {
  std::string path;
  std::function<void(TextOut&)> build;
  bool written = false;
  std::string error;
};
// Writes each file to its path.part (closed, left for CommitTemporary), on
// up to threads threads at once: the indexes of a long stream take tens of
// milliseconds each, at the end of a run when nothing else is left to do.
// The builds must share nothing they change.
void WritePartFiles(std::vector<PartFile>& files, size_t threads);
// Renames path.part to path.
bool CommitTemporary(const std::string& path, std::string& error);
// Removes path.part if it exists.
void DiscardTemporary(const std::string& path);
// Removes a file if it exists.
void RemoveFile(const std::string& path);
// Creates the folder and its parents.
bool MakeFolder(const std::string& path, std::string& error);

}  // namespace velmora::cli

#endif
