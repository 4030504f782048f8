/*
 * Opens a source, analyses it and reads its catalogue, all inside the constructor, so a Recording
 * that exists has a catalogue, possibly a partial one. Files are checked and opened first, live
 * sources are configured and then analysed repeatedly until a result or the time limit; both paths
 * meet in the same evaluation of the result. Failures leave as ResultError with the library's
 * code. Close may come from another thread and works through an atomic flag and the library's
 * Stop.
 */
#include "recording.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "probe_printer.h"
#include "result_text.h"
#include "source_url.h"

namespace velmora::python {
namespace {

// The library keeps at most 260 UTF-16 units of a path (the Windows limit).
constexpr size_t kLongestPath = 260;

// Anything but S_OK throws, other success codes included, so a call with an acceptable partial
// result must be tested by hand, as the analysis result is below.
void Check(HRESULT result, const std::string& what) {
  if (result != S_OK) throw ResultError(result, what + ": " + cli::DescribeResult(result));
}

}  // namespace

Recording::Recording(const std::string& source, double waitSeconds,
                     const std::function<void()>& between)
    : source_(source) {
  cli::SourceUrl url;
  std::string error;
  if (!cli::ParseSourceUrl(source, url, error))
    throw ResultError(E_INVALIDARG, source + ": " + error);
  Check(session_.Create(), "cannot create the library object");
  HRESULT result = S_OK;
  if (url.kind == cli::SourceUrl::Kind::kFile) {
    // The library answers E_FAIL for every file it cannot open; say which case.
    std::error_code code;
    const auto status = std::filesystem::status(source, code);
    if (!std::filesystem::exists(status)) throw ResultError(E_FAIL, source + ": no such file");
    if (std::filesystem::is_directory(status)) {
      throw ResultError(E_FAIL, source + ": is a folder, not a file");
    }
    // Counted in UTF-16 units, not bytes or characters: an emoji in the path counts as two.
    if (cli::Utf8ToUtf16(source).size() > kLongestPath) {
      throw ResultError(E_INVALIDARG, source + ": the library opens paths of at most " +
                                          std::to_string(kLongestPath) + " characters");
    }
    Check(session_.OpenFile(source), source + ": cannot be opened for reading");
    result = session_.Analyze();
  } else {
    live_ = true;
    if (url.kind == cli::SourceUrl::Kind::kUdp) {
      result = object().SetMulticastSource(url.group, url.interfaceAddress, url.interfaceIndex,
                                           url.port);
    } else {
      result = object().SetHttpSource(url.host.c_str(), url.service.c_str(), "", url.path.c_str(),
                                      url.query.c_str());
    }
    Check(result, source + ": refused");
    // A negative wait counts as zero, and Analyze still runs once. The clock is read only after a
    // call returns, so the limit can be overrun by one call: with a limit of 5 s and calls of 2 s,
    // the loop ends at 6 s.
    const auto limit = std::chrono::duration<double>(waitSeconds < 0 ? 0 : waitSeconds);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
      result = object().Analyze();
      if (result != E_VELMORA_TIMEOUT || std::chrono::steady_clock::now() - started >= limit) {
        break;
      }
      if (between) between();
    }
    if (result == E_VELMORA_TIMEOUT) {
      object().Stop();
      throw ResultError(result, source + ": no analysis within " + std::to_string(waitSeconds) +
                                    " s (nothing received, or the stream is still incomplete)");
    }
  }
  if (result == E_VELMORA_NOSYNC) {
    throw ResultError(result, source + ": not an MPEG-2 transport stream");
  }
  if (result == E_FAIL) {
    throw ResultError(result, source + (live_ ? ": the source ended before anything was analysed"
                                              : ": too short to analyse"));
  }
  if (result != S_OK && result != E_VELMORA_INCOMPLETE) {
    throw ResultError(result, source + ": analysis failed: " + cli::DescribeResult(result));
  }
  // E_VELMORA_INCOMPLETE has passed the tests above and only clears this flag; the catalogue is
  // read in both cases.
  complete_ = result == S_OK;
  Check(cli::ReadCatalogue(object(), catalogue_), source + ": reading the catalogue failed");
}

std::string Recording::CatalogueJson() const {
  return cli::CatalogueJson(source_, catalogue_, complete_);
}

void Recording::Close() {
  // The exchange lets one caller through, and the flag is set before Stop so that a reader woken
  // by it already sees the source as closed. The read lock is not taken here: the waiting reader
  // holds it, and Close would block until that wait ended.
  if (closed_.exchange(true)) return;
  // Stop is made for another thread: a GetNextSubtitle waiting for packets
  // returns at once, and every later one answers the end of the source.
  session_.object()->Stop();
}

}  // namespace velmora::python
