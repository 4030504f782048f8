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
  // The same object's second interface; null from a library without it.
  IVelmora2* object2() const { return object2_; }
  // The third; null from a library without it.
  IVelmora3* object3() const { return object3_; }
  // The fourth (teletext); null from a library without it.
  IVelmora4* object4() const { return object4_; }
  // The fifth (how live sources survive); null from a library without it.
  IVelmora5* object5() const { return object5_; }
  // The sixth (the indexed canvas); null from a library without it.
  IVelmora6* object6() const { return object6_; }

 private:
  IVelmora* object_ = nullptr;
  IVelmora2* object2_ = nullptr;
  IVelmora3* object3_ = nullptr;
  IVelmora4* object4_ = nullptr;
  IVelmora5* object5_ = nullptr;
  IVelmora6* object6_ = nullptr;
};

// UTF-8 to zero-terminated UTF-16. A byte that is not part of valid UTF-8
// becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), which the
// library's file opening turns back into that byte: any POSIX name survives.
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace velmora::cli

#endif
