#include "platform/whole_file.h"

namespace velmora::platform {

// Windows has no unnamed files to link: callers write under a temporary name
// and rename.
WholeFileResult WriteWholeFile(const char* utf8Folder, const char* utf8Path, const void* data,
                               size_t size) {
  (void)utf8Folder;
  (void)utf8Path;
  (void)data;
  (void)size;
  return WholeFileResult::kUnsupported;
}

}  // namespace velmora::platform
