/*
 * Keeps a recursive pthread mutex inside the object's own storage, so a lock needs no heap
 * allocation. The constructor builds it in place, and the other members reach it again through the
 * same cast.
 */
#include <pthread.h>

#include <new>

#include "platform/critical_section.h"

namespace velmora::platform {

namespace {
// launder is needed because the storage is declared as bytes, not as a mutex.
pthread_mutex_t* Mutex(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}
}  // namespace

CriticalSection::CriticalSection() {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(storage_), "mutex does not fit");
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // With the default type, a thread entering twice could block on itself.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_t* mutex = new (storage_) pthread_mutex_t;
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

CriticalSection::~CriticalSection() { pthread_mutex_destroy(Mutex(storage_)); }

void CriticalSection::Enter() { pthread_mutex_lock(Mutex(storage_)); }

void CriticalSection::Leave() { pthread_mutex_unlock(Mutex(storage_)); }

}  // namespace velmora::platform
