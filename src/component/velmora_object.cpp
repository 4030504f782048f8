/*
 * Creates the host's object, hands out its interfaces and counts the references that keep it
 * alive. Create gives the object a session before asking QueryInterface for the first reference,
 * and the last Release destroys it. The live object count rises once the session exists and falls
 * after the object is deleted. UseSource replaces the whole session, so state held in the old one
 * does not carry over.
 */
#include "component/velmora_object.h"

#include <new>

#include "component/allocation_faults.h"
#include "component/class_factory.h"
#include "component/object_count.h"

namespace velmora::component {

HRESULT CVelmoraObj::Create(REFIID iid, void** out) {
  // Each step that fails undoes the ones before it (the unique_ptr members
  // and the object's own delete take care of the order).
  CVelmoraObj* object = AllocationAllowed() ? new (std::nothrow) CVelmoraObj : nullptr;
  if (object == nullptr) return E_OUTOFMEMORY;
  object->session_ = SourceSession::Create(nullptr);
  if (!object->session_) {
    // The live count has not been raised yet, so this path must not lower it.
    delete object;
    return E_OUTOFMEMORY;
  }
  IncrementLiveObjects();
  const HRESULT result = object->QueryInterface(iid, out);
  // An object nobody holds is destroyed at once.
  if (result != S_OK) {
    delete object;
    DecrementLiveObjects();
  }
  return result;
}

// Resetting here ends the session while the object's other members still exist.
CVelmoraObj::~CVelmoraObj() { session_.reset(); }

HRESULT CVelmoraObj::UseSource(std::unique_ptr<IPacketSource> source) {
  // Built before the lock is taken, so a failure leaves the current session in place.
  std::unique_ptr<SourceSession> session = SourceSession::Create(std::move(source));
  if (!session) return E_OUTOFMEMORY;
  {
    platform::CriticalSectionLock hold(sessionLock_);
    session_.swap(session);
  }
  return S_OK;  // the previous session goes here, outside sessionLock_
}

HRESULT VELMORA_CALL CVelmoraObj::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // IUnknown is answered with the IVelmora pointer, so each request for it yields the same
  // address, as COM identity requires.
  if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IVelmora)) {
    *out = static_cast<IVelmora*>(this);
    AddRef();
    return S_OK;
  }
  if (SameGuid(iid, IID_IVelmora2)) {
    *out = static_cast<IVelmora2*>(this);
    AddRef();
    return S_OK;
  }
  if (SameGuid(iid, IID_IVelmora3)) {
    *out = static_cast<IVelmora3*>(this);
    AddRef();
    return S_OK;
  }
  if (SameGuid(iid, IID_IVelmora4)) {
    *out = static_cast<IVelmora4*>(this);
    AddRef();
    return S_OK;
  }
  if (SameGuid(iid, IID_IVelmora5)) {
    *out = static_cast<IVelmora5*>(this);
    AddRef();
    return S_OK;
  }
  if (SameGuid(iid, IID_IVelmora6)) {
    *out = static_cast<IVelmora6*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG VELMORA_CALL CVelmoraObj::AddRef() {
  return static_cast<ULONG>(references_.fetch_add(1, std::memory_order_acq_rel) + 1);
}

ULONG VELMORA_CALL CVelmoraObj::Release() {
  // fetch_sub returns the value before the subtraction: from 1 it leaves 0 and the object goes.
  // The count is kept in a local because members cannot be read after the delete.
  const int32_t remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (remaining == 0) {
    delete this;
    DecrementLiveObjects();
  }
  return static_cast<ULONG>(remaining);
}

}  // namespace velmora::component
