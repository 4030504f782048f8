// The library reads its source at positions of its choice, so a source that
// can only be read once (standard input as "-", a pipe, a character device)
// is first copied into a temporary file, which goes when the spool does.
#ifndef VELMORA_TOOLS_SOURCE_SPOOL_H
#define VELMORA_TOOLS_SOURCE_SPOOL_H

#include <string>

namespace velmora::cli {

class SourceSpool {
 public:
  SourceSpool() = default;
  ~SourceSpool();
  SourceSpool(const SourceSpool&) = delete;
  SourceSpool& operator=(const SourceSpool&) = delete;

  // Decides how source is read: a seekable file as it is, anything else
  // copied (saying so on standard error). Answers false with a reason.
  bool Prepare(const std::string& source, std::string& error);
  // The path the library opens.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temporary_;  // ours to remove; empty when the source is used as it is
};

}  // namespace velmora::cli

#endif
