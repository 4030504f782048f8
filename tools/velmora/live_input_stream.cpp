/*
 * Hands the library bytes from standard input or a named pipe through a COM-style stream.
 * OpenLiveInput chooses the source before reading starts, and Read then takes the pipe if it is
 * open and standard input otherwise. Read also keeps the failure flag and the byte count as
 * atomics, so that another thread can ask for them during a read.
 */
#include "live_input_stream.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "platform/terminal.h"

namespace velmora::cli {

namespace {

bool SameIid(REFIID a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

}  // namespace

bool IsPipe(const std::string& path) {
  std::error_code code;
  const std::filesystem::file_type type = std::filesystem::status(path, code).type();
  // A path whose status cannot be read, such as a missing one, counts as no pipe. The status call
  // follows symbolic links, so a link to a FIFO counts as one.
  return !code && (type == std::filesystem::file_type::fifo ||
                   type == std::filesystem::file_type::character);
}

bool OpenLiveInput(const std::string& source, LiveInputStream& input) {
  if (source == "-") {
    input.UseStandardInput();
    return true;
  }
  if (input.OpenPipe(source)) return true;
  ReportError(source + ": cannot be opened for reading");
  return false;
}

void LiveInputStream::UseStandardInput() {
  // Closing the pipe is what switches Read over to standard input.
  pipe_.Close();
  platform::SetStandardInputBinary();
}

bool LiveInputStream::OpenPipe(const std::string& path) { return pipe_.Open(path.c_str()); }

HRESULT VELMORA_CALL LiveInputStream::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (SameIid(iid, IID_IUnknown) || SameIid(iid, IID_IVelmoraStream)) {
    *out = static_cast<IVelmoraStream*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG VELMORA_CALL LiveInputStream::AddRef() { return ++references_; }

ULONG VELMORA_CALL LiveInputStream::Release() { return --references_; }

HRESULT VELMORA_CALL LiveInputStream::Read(void* buffer, uint32_t size, uint32_t* read) {
  if (read == nullptr || buffer == nullptr) return E_POINTER;
  *read = 0;
  // The platform readers take an int32_t, so a larger request is cut: asking for 3 GiB reads at
  // most 1073741824 bytes.
  const int32_t asked = size > (1u << 30) ? (1 << 30) : static_cast<int32_t>(size);
  const int32_t n =
      pipe_.IsOpen() ? pipe_.Read(buffer, asked) : platform::ReadStandardInput(buffer, asked);
  if (n < 0) {
    failed_.store(true, std::memory_order_release);
    return E_FAIL;
  }
  if (n == 0) return S_FALSE;
  *read = static_cast<uint32_t>(n);
  bytesRead_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
  return S_OK;
}

}  // namespace velmora::cli
