/*
 * Turns a source named on the command line, or a stream the caller supplies, into an analysed
 * library session, and each failure into a printed message plus an exit code. OpenAndAnalyze
 * parses the source and sends network URLs to OpenLiveAndAnalyze; a file is first checked on disk
 * so that the message can say what is wrong with it. In each path the session creates its object
 * first, then the source is set, then Analyze runs. An incomplete analysis also returns kExitOk,
 * so callers must look at complete to tell the two apart.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "display_text.h"
#include "exit_codes.h"
#include "live_input_stream.h"
#include "manifest.h"
#include "result_text.h"
#include "source_url.h"

namespace velmora::cli {

namespace {
constexpr size_t kLongestPath = 260;
}  // namespace

// Messages name files and URLs from outside: their control bytes are shown, not sent.
void ReportError(const std::string& message) {
  // The message is an argument and not the format, so a percent sign in a file name is printed as
  // it stands.
  std::fprintf(stderr, "velmora: error: %s\n", PrintableText(message).c_str());
  // The run record, when there is one, gets the message as it came, without the conversion made
  // for the terminal.
  if (RunRecord* record = RecordedRun()) record->errors.push_back(message);
}

void ReportWarning(const std::string& message) {
  std::fprintf(stderr, "velmora: warning: %s\n", PrintableText(message).c_str());
  if (RunRecord* record = RecordedRun()) record->warnings.push_back(message);
}

namespace {

// A network source: set it, then analyse until the analysis is done or the
// --wait limit has passed.
int OpenLiveAndAnalyze(LibrarySession& session, const std::string& source, const SourceUrl& url,
                       bool& complete) {
  HRESULT result = session.Create();
  if (result != S_OK) {
    ReportError("cannot create the library object: " + DescribeResult(result));
    return kExitLibrary;
  }
  // Taken only after Create has answered S_OK.
  IVelmora& object = *session.object();
  if (url.kind == SourceUrl::Kind::kUdp) {
    result =
        object.SetMulticastSource(url.group, url.interfaceAddress, url.interfaceIndex, url.port);
  } else {
    // Before the source starts: a connection lost later is made anew for
    // this long (a library without IVelmora5 keeps its own default).
    if (IVelmora5* fifth = session.object5()) {
      // ParseArguments limits the seconds to 4294967, so the product is at most 4294967000 and
      // fits in 32 bits.
      fifth->SetReconnectLimit(LiveOptions().reconnectSeconds * 1000u);
    }
    const std::string& user = LiveOptions().user;
    // A named local, so that the text behind c_str() lives until SetHttpSource has returned.
    // Without --user the library gets an empty string, not a null pointer.
    const std::string authorization = user.empty() ? std::string() : BasicAuthorization(user);
    result = object.SetHttpSource(url.host.c_str(), url.service.c_str(), authorization.c_str(),
                                  url.path.c_str(), url.query.c_str());
  }
  if (result != S_OK) {
    // Never the authorization itself: it is a secret.
    ReportError(source + ": refused (" + DescribeResult(result) +
                "); host, path, query and user must not hold control characters");
    return kExitSource;
  }
  const uint32_t waitSeconds = LiveOptions().waitSeconds;
  std::fprintf(stderr, "velmora: waiting for the analysis of %s (at most %u s)\n",
               PrintableText(source).c_str(), static_cast<unsigned>(waitSeconds));
  // The steady clock does not jump when the system time is set, so the limit holds across a clock
  // change.
  const auto started = std::chrono::steady_clock::now();
  // The time is looked at only after Analyze has answered with a timeout. Analyze therefore runs
  // at least once, and the wait can pass the limit by the length of one call: with a limit of 10
  // s, a call that ends at 9.8 s is followed by another.
  do {
    result = object.Analyze();
  } while (result == E_VELMORA_TIMEOUT &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(waitSeconds));
  switch (result) {
    case S_OK:
      complete = true;
      StartLiveRun();
      return kExitOk;
    // Usable though not finished: complete keeps the false that OpenAndAnalyze gave it, and the
    // run starts as after S_OK.
    case E_VELMORA_INCOMPLETE:
      StartLiveRun();
      return kExitOk;
    case E_VELMORA_TIMEOUT:
      // The loop gave up while the source was still set, so it is stopped before the error is
      // reported.
      object.Stop();
      ReportError(source + ": no analysis within " + std::to_string(waitSeconds) +
                  " s (nothing received, or the stream is still incomplete; see --wait)");
      return kExitSource;
    case E_VELMORA_NOSYNC:
      ReportError(source + ": not an MPEG-2 transport stream (" + DescribeResult(result) + ")");
      return kExitNotTransportStream;
    case E_FAIL:
      ReportError(source + ": the source ended before anything could be analysed");
      return kExitSource;
    case 0x801:
      ReportError(source + ": cannot bind the UDP socket to that address and port");
      return kExitSource;
    default:
      // Only codes without a case of their own get here; those known as source failures are
      // described with the host name, the rest by their plain result.
      if (IsSourceFailure(result)) {
        ReportError(source + ": " + DescribeSourceFailure(result, url.host));
        return kExitSource;
      }
      ReportError(source + ": cannot receive: " + DescribeResult(result));
      return kExitSource;
  }
}

}  // namespace

// source is what gets opened, name is what messages about a file call it; they differ when the
// data comes from somewhere other than the name the user gave.
int OpenAndAnalyze(LibrarySession& session, const std::string& source, bool& complete,
                   const std::string& name) {
  // Cleared before anything can fail, so each early return leaves it false.
  complete = false;
  SourceUrl url;
  std::string error;
  if (!ParseSourceUrl(source, url, error)) {
    ReportError(ShownSource(source) + ": " + error);
    return kExitSource;
  }
  if (url.kind != SourceUrl::Kind::kFile) return OpenLiveAndAnalyze(session, source, url, complete);
  const std::string shown = name == "-" ? "standard input" : name;
  // The library answers E_FAIL for every file it cannot open; say which case.
  std::error_code code;
  // This overload reports through code and does not throw. It follows links, so a link to a file
  // passes as that file and a dangling link counts as missing.
  const std::filesystem::file_status status = std::filesystem::status(source, code);
  if (!std::filesystem::exists(status)) {
    ReportError(shown + ": no such file");
    return kExitSource;
  }
  if (std::filesystem::is_directory(status)) {
    ReportError(shown + ": is a folder, not a file");
    return kExitSource;
  }
  // Only a regular file is asked for its size; other kinds go on to the library. The test of code
  // keeps a failed size query from being taken for an empty file.
  if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(source, code) == 0 &&
      !code) {
    ReportError(shown + ": is empty: nothing to analyse");
    return kExitNotTransportStream;
  }

  HRESULT result = session.Create();
  if (result != S_OK) {
    ReportError("cannot create the library object: " + DescribeResult(result));
    return kExitLibrary;
  }
  // The library keeps at most 260 UTF-16 units of a path (the Windows limit).
  const size_t length = Utf8ToUtf16(source).size();
  // Counted in UTF-16 units, not in bytes: 200 letters "é" are 400 bytes of UTF-8 but 200 units,
  // and pass. A length of 260 is accepted, 261 is refused.
  if (length > kLongestPath) {
    ReportError(shown + ": the path is " + std::to_string(length) +
                " characters long; the library opens paths of at most " +
                std::to_string(kLongestPath) + " (use a shorter path or a link)");
    return kExitSource;
  }
  result = session.OpenFile(source);
  if (result != S_OK) {
    ReportError(shown + ": cannot be opened for reading (" + DescribeResult(result) + ")");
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
      ReportError(shown + ": not an MPEG-2 transport stream (" + DescribeResult(result) + ")");
      return kExitNotTransportStream;
    // The file has been opened by now, so E_FAIL from Analyze is reported as too little data and
    // not as a file that cannot be opened.
    case E_FAIL:
      ReportError(shown + ": too short to analyse (" + DescribeResult(result) + ")");
      return kExitNotTransportStream;
    default:
      ReportError(shown + ": analysis failed: " + DescribeResult(result));
      return kExitLibrary;
  }
}

int OpenHostStreamAndAnalyze(LibrarySession& session, LiveInputStream& stream, bool& complete,
                             const std::string& name) {
  complete = false;
  HRESULT result = session.Create();
  if (result != S_OK) {
    ReportError("cannot create the library object: " + DescribeResult(result));
    return kExitLibrary;
  }
  if (session.object3() == nullptr) {
    ReportError(name + ": this library cannot read a host stream (no IVelmora3)");
    return kExitLibrary;
  }
  // Only the address is handed over: the stream stays the caller's and must live at least until
  // the analysis is over.
  result = session.object3()->SetHostStream(&stream);
  if (result != S_OK) {
    ReportError(name + ": cannot be read: " + DescribeResult(result));
    return kExitSource;
  }
  // There is no time limit here, unlike for a network source: a slow pipe is waited for until
  // Analyze answers with something other than a timeout.
  do {
    result = session.Analyze();
  } while (result == E_VELMORA_TIMEOUT);
  // A pipe named by path that gave nothing is named as an empty file is.
  if (name != "-" && stream.bytesRead() == 0 && (result == E_VELMORA_NOSYNC || result == E_FAIL)) {
    // Standard input does not come here; the switch below has its own words for it.
    ReportError(name + ": is empty");
    return kExitNotTransportStream;
  }
  switch (result) {
    case S_OK:
      complete = true;
      return kExitOk;
    case E_VELMORA_INCOMPLETE:
      return kExitOk;
    case E_VELMORA_NOSYNC:
      ReportError(name + ": not an MPEG-2 transport stream (" + DescribeResult(result) + ")");
      return kExitNotTransportStream;
    case E_FAIL:
      ReportError(name + (name == "-" ? ": standard input" : ": the pipe") +
                  " ended before anything could be analysed");
      return kExitNotTransportStream;
    default:
      ReportError(name + ": analysis failed: " + DescribeResult(result));
      return kExitLibrary;
  }
}

}  // namespace velmora::cli
