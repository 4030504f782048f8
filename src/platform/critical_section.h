// A recursive lock: the thread that holds it may enter it again.
#ifndef VELMORA_PLATFORM_CRITICAL_SECTION_H
#define VELMORA_PLATFORM_CRITICAL_SECTION_H

namespace velmora::platform {

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter();
  void Leave();

 private:
  // Opaque room for the OS object; each backend checks that it fits.
  alignas(16) unsigned char storage_[64];
};

// Holds a CriticalSection for the lifetime of a scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~CriticalSectionLock() { section_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace velmora::platform

#endif
