// Standard input, or a pipe named by path (a FIFO, a character device), as
// the library's host stream (IVelmoraStream): the library reads it live, as
// it arrives, with no copy into a temporary file.
#ifndef VELMORA_TOOLS_LIVE_INPUT_STREAM_H
#define VELMORA_TOOLS_LIVE_INPUT_STREAM_H

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/pipe_reader.h"
#include "velmora/velmora.h"

namespace velmora::cli {

class LiveInputStream final : public IVelmoraStream {
 public:
  LiveInputStream() = default;

  // Reads standard input.
  void UseStandardInput();
  // Reads the pipe at path instead (its opening waits for a writer); false
  // when it cannot be opened.
  bool OpenPipe(const std::string& path);

  HRESULT VELMORA_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG VELMORA_CALL AddRef() override;
  ULONG VELMORA_CALL Release() override;
  // Blocks until the input has bytes; S_FALSE at its end.
  HRESULT VELMORA_CALL Read(void* buffer, uint32_t size, uint32_t* read) override;

  // A read failed (the library then saw the end).
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // Bytes read so far.
  uint64_t bytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }

 private:
  // Lives as long as the tool: the last Release does not delete it.
  std::atomic<ULONG> references_{1};
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> bytesRead_{0};
  platform::PipeReader pipe_;
};

// Whether path names something read once as it arrives (a FIFO or a
// character device) rather than a file.
bool IsPipe(const std::string& path);
// Points input at source: standard input for "-", else the pipe at that
// path; false, with the error reported, when the pipe cannot be opened.
bool OpenLiveInput(const std::string& source, LiveInputStream& input);

}  // namespace velmora::cli

#endif
