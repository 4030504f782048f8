#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "exit_codes.h"
#include "result_text.h"

namespace velmora::cli {

namespace {
constexpr size_t kLongestPath = 260;
}  // namespace

void ReportError(const std::string& message) {
  std::fprintf(stderr, "velmora: error: %s\n", message.c_str());
}

void ReportWarning(const std::string& message) {
  std::fprintf(stderr, "velmora: warning: %s\n", message.c_str());
}

int OpenAndAnalyze(LibrarySession& session, const std::string& source, bool& complete) {
  complete = false;
  // The library answers E_FAIL for every file it cannot open; say which case.
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(source, code);
  if (!std::filesystem::exists(status)) {
    ReportError(source + ": no such file");
    return kExitSource;
  }
  if (std::filesystem::is_directory(status)) {
    ReportError(source + ": is a folder, not a file");
    return kExitSource;
  }

  HRESULT result = session.Create();
  if (result != S_OK) {
    ReportError("cannot create the library object: " + DescribeResult(result));
    return kExitLibrary;
  }
  // The library keeps at most 260 UTF-16 units of a path (the Windows limit).
  const size_t length = Utf8ToUtf16(source).size();
  if (length > kLongestPath) {
    ReportError(source + ": the path is " + std::to_string(length) +
                " characters long; the library opens paths of at most " +
                std::to_string(kLongestPath) + " (use a shorter path or a link)");
    return kExitSource;
  }
  result = session.OpenFile(source);
  if (result != S_OK) {
    ReportError(source + ": cannot be opened for reading (" + DescribeResult(result) + ")");
    return kExitSource;
  }
  result = session.Analyze();
  switch (result) {
    case S_OK:
      complete = true;
      return kExitOk;
    case E_VELMORA_INCOMPLETE:
      return kExitOk;
    case E_VELMORA_NOSYNC:
      ReportError(source + ": not an MPEG-2 transport stream (" + DescribeResult(result) + ")");
      return kExitNotTransportStream;
    case E_FAIL:
      ReportError(source + ": too short to analyse (" + DescribeResult(result) + ")");
      return kExitNotTransportStream;
    default:
      ReportError(source + ": analysis failed: " + DescribeResult(result));
      return kExitLibrary;
  }
}

}  // namespace velmora::cli
