// A shared library loaded at run time (a .so or a DLL) and the symbols it
// exports. Hosts and tests use it to reach the component the way a Windows
// host does: load the file, resolve the entry points, call them.
#ifndef VELMORA_PLATFORM_SHARED_LIBRARY_H
#define VELMORA_PLATFORM_SHARED_LIBRARY_H

namespace velmora::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  // Unloads the library; pointers obtained from it become invalid.
  ~SharedLibrary() { Close(); }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library at utf8Path (zero-terminated UTF-8). Closes any library
  // held. False when it cannot be loaded.
  bool Open(const char* utf8Path);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The address of an exported symbol by its undecorated name, or nullptr.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace velmora::platform

#endif
