// One IVelmora object obtained through DllGetClassObject, with the file
// opening and analysis steps both commands share.
#ifndef VELMORA_TOOLS_LIBRARY_SESSION_H
#define VELMORA_TOOLS_LIBRARY_SESSION_H

#include <string>

#include "velmora/velmora.h"

namespace velmora::cli {

class LibrarySession {
 public:
  LibrarySession() = default;
  ~LibrarySession();
  LibrarySession(const LibrarySession&) = delete;
  LibrarySession& operator=(const LibrarySession&) = delete;

  // Creates the object; answers the failing result otherwise.
  HRESULT Create();
  // Opens a file given by a UTF-8 path.
  HRESULT OpenFile(const std::string& path);
  HRESULT Analyze() { return object_->Analyze(); }

  IVelmora* object() const { return object_; }

 private:
  IVelmora* object_ = nullptr;
};

// UTF-8 to zero-terminated UTF-16; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace velmora::cli

#endif
