// One source opened through the library's COM interface and analysed, as a
// host does it: the object from DllGetClassObject, IVelmora and IVelmora2.
// Nothing here knows Python; the module calls it with the GIL released.
#ifndef VELMORA_PYTHON_RECORDING_H
#define VELMORA_PYTHON_RECORDING_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "catalogue.h"
#include "library_session.h"

namespace velmora::python {

// A failing library result, with what was being done. The module turns it
// into the exception class named after the result.
class ResultError : public std::runtime_error {
 public:
  ResultError(HRESULT result, const std::string& message)
      : std::runtime_error(message), result_(result) {}
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

class Recording {
 public:
  // Opens a file or a udp://, rtp:// or http:// source and analyses it; a
  // live analysis may take waitSeconds, calling between (when given) after
  // each of the library's waits: what between throws ends the opening.
  // Throws ResultError.
  Recording(const std::string& source, double waitSeconds,
            const std::function<void()>& between = {});
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  const std::string& source() const { return source_; }
  bool live() const { return live_; }
  // False when the analysis ended at a limit with a partial catalogue.
  bool complete() const { return complete_; }
  const cli::Catalogue& catalogue() const { return catalogue_; }
  // The catalogue in the schema of `velmora probe --json`.
  std::string CatalogueJson() const;

  // Ends reading: safe from any thread, also while another one waits in the
  // library for a live source's packets (it returns at once). The object is
  // released with the last reader.
  void Close();
  bool closed() const { return closed_.load(); }

  IVelmora& object() { return *session_.object(); }
  IVelmora2* object2() { return session_.object2(); }
  // Held by the reader around every call that reads the source.
  std::mutex& readLock() { return readLock_; }
  // Each new subtitle iteration takes the source over from the previous one.
  uint64_t NextGeneration() { return ++generation_; }
  uint64_t generation() const { return generation_.load(); }

 private:
  std::string source_;
  cli::LibrarySession session_;
  cli::Catalogue catalogue_;
  bool live_ = false;
  bool complete_ = false;
  std::atomic<bool> closed_{false};
  std::atomic<uint64_t> generation_{0};
  std::mutex readLock_;
};

}  // namespace velmora::python

#endif
