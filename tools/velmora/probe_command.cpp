/*
 * Runs the probe: opens the source, reads its catalogue, gathers statistics and prints both as
 * text or JSON. A pipe or standard input goes to the session live, anything else through the
 * spool's path. Failing to open the source or to read the catalogue ends the run with an exit
 * code, whereas missing statistics or an incomplete analysis only bring a warning.
 */
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "catalogue.h"
#include "commands.h"
#include "exit_codes.h"
#include "live_input_stream.h"
#include "probe_printer.h"
#include "probe_statistics.h"
#include "result_text.h"
#include "source_spool.h"
#include "source_url.h"
#include "teletext_tracks.h"

namespace velmora::cli {

int RunProbe(const Options& options) {
  SourceSpool spool;
  std::string error;
  LiveInputStream input;  // outlives the session, which reads it
  // Standard input and a pipe named by path are read live, once.
  const bool standardInput = options.source == "-" || IsPipe(options.source);
  if (standardInput && !OpenLiveInput(options.source, input)) return kExitSource;
  if (!standardInput && !spool.Prepare(options.source, error)) {
    ReportError(error);
    return kExitSource;
  }
  LibrarySession session;
  bool complete = false;
  const int status = standardInput
                         ? OpenHostStreamAndAnalyze(session, input, complete, options.source)
                         : OpenAndAnalyze(session, spool.path(), complete, options.source);
  if (status != kExitOk) return status;

  Catalogue catalogue;
  const HRESULT result = ReadCatalogue(*session.object(), catalogue);
  if (result != S_OK) {
    ReportError("reading the catalogue failed: " + DescribeResult(result));
    return kExitLibrary;
  }
  catalogue.teletextPages = ReadTeletextPages(session.object4());
  if (!complete) {
    ReportWarning(options.source + ": " + DescribeResult(E_VELMORA_INCOMPLETE) +
                  "; the catalogue below is partial");
  }
  // A file or standard input is read to its end for the statistics; a
  // network source has none.
  ProbeStatistics statistics;
  if (!LiveRun()) {
    std::error_code failed;
    // The error_code overload reports a failure instead of throwing. A size of 0, for live input
    // or after a failure, makes GatherStatistics count packets times 188 instead.
    const uint64_t bytes = standardInput ? 0 : std::filesystem::file_size(spool.path(), failed);
    if (!GatherStatistics(session, catalogue, failed ? 0 : bytes, statistics, error)) {
      ReportWarning(options.source + ": no statistics: " + error);
    }
  }
  if (options.json) {
    const std::string text = CatalogueJson(options.source, catalogue, complete, &statistics);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    PrintCatalogueText(stdout, options.source, catalogue, complete);
    PrintStatisticsText(stdout, statistics);
  }
  // Output is buffered, so a full disk or closed pipe may only show at this flush.
  if (std::fflush(stdout) != 0) {
    ReportError("cannot write to standard output");
    return kExitOutput;
  }
  // A partial catalogue is printed all the same; the exit code tells scripts.
  return complete ? kExitOk : kExitIncomplete;
}

}  // namespace velmora::cli
