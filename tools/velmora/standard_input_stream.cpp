/*
 * Presents the process's standard input as a reference-counted stream: construction puts it in
 * binary mode before the first Read, and Read turns the platform's byte count into an HRESULT,
 * remembering a failure for failed().
 */
#include "standard_input_stream.h"

#include <cstring>

#include "platform/terminal.h"

namespace velmora::cli {

namespace {

bool SameIid(REFIID a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

}  // namespace

StandardInputStream::StandardInputStream() { platform::SetStandardInputBinary(); }

HRESULT VELMORA_CALL StandardInputStream::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (SameIid(iid, IID_IUnknown) || SameIid(iid, IID_IVelmoraStream)) {
    *out = static_cast<IVelmoraStream*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG VELMORA_CALL StandardInputStream::AddRef() { return ++references_; }

ULONG VELMORA_CALL StandardInputStream::Release() { return --references_; }

HRESULT VELMORA_CALL StandardInputStream::Read(void* buffer, uint32_t size, uint32_t* read) {
  if (read == nullptr || buffer == nullptr) return E_POINTER;
  *read = 0;
  // The platform call takes a signed count, so one read asks for 1 GiB at most; a size of 3 GiB
  // would turn negative if cast directly. The caller then gets a short read.
  const int32_t asked = size > (1u << 30) ? (1 << 30) : static_cast<int32_t>(size);
  const int32_t n = platform::ReadStandardInput(buffer, asked);
  if (n < 0) {
    failed_.store(true, std::memory_order_release);
    return E_FAIL;
  }
  if (n == 0) return S_FALSE;
  *read = static_cast<uint32_t>(n);
  return S_OK;
}

}  // namespace velmora::cli
