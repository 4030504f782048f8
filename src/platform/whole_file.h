// Creating a file that appears under its name only once complete, without a
// temporary name in the folder: where the system can, the data goes into an
// unnamed file of the folder, which is then linked under its name (Linux's
// O_TMPFILE and linkat). A process killed before the link leaves nothing;
// one directory entry is made per file instead of a temporary name made,
// renamed and removed.
#ifndef VELMORA_PLATFORM_WHOLE_FILE_H
#define VELMORA_PLATFORM_WHOLE_FILE_H

#include <cstddef>

namespace velmora::platform {

enum class WholeFileResult {
  kWritten,      // complete under its name
  kExists,       // a file of that name is there: nothing written
  kUnsupported,  // no unnamed files here (system or file system): nothing written
  kFailed,       // a write failed (disk full?): nothing left behind
};

// folder: the folder of utf8Path (zero-terminated UTF-8 both).
WholeFileResult WriteWholeFile(const char* utf8Folder, const char* utf8Path, const void* data,
                               size_t size);

}  // namespace velmora::platform

#endif
