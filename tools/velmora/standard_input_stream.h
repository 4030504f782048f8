// Standard input as the library's host stream (IVelmoraStream): the library
// reads "-" live, as it arrives, with no copy into a temporary file.
#ifndef VELMORA_TOOLS_STANDARD_INPUT_STREAM_H
#define VELMORA_TOOLS_STANDARD_INPUT_STREAM_H

#include <atomic>

#include "velmora/velmora.h"

namespace velmora::cli {

class StandardInputStream final : public IVelmoraStream {
 public:
  StandardInputStream();

  HRESULT VELMORA_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG VELMORA_CALL AddRef() override;
  ULONG VELMORA_CALL Release() override;
  // Blocks until standard input has bytes; S_FALSE at its end.
  HRESULT VELMORA_CALL Read(void* buffer, uint32_t size, uint32_t* read) override;

  // A read of standard input failed (the library then saw the end).
  bool failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  // Lives as long as the tool: the last Release does not delete it.
  std::atomic<ULONG> references_{1};
  std::atomic<bool> failed_{false};
};

}  // namespace velmora::cli

#endif
