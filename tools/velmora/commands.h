// The commands of the tool. Each answers the process exit status and
// reports problems on standard error as one line starting with "velmora: ".
#ifndef VELMORA_TOOLS_COMMANDS_H
#define VELMORA_TOOLS_COMMANDS_H

#include "library_session.h"
#include "options.h"
#include "report_options.h"

namespace velmora::cli {

class LiveInputStream;

int RunProbe(const Options& options);
int RunExtract(const Options& options);
int RunReport(const ReportOptions& options);
int RunMonitor(const ReportOptions& options);

// Creates the object, opens the source and analyses it. Answers kExitOk to go
// on (complete tells whether the catalogue is whole) or the exit status.
// Messages name the source as the user gave it (name), not a temporary copy.
int OpenAndAnalyze(LibrarySession& session, const std::string& source, bool& complete,
                   const std::string& name);
// The same for standard input ("-") or a pipe named by path (name), which
// the library reads as a host stream, as it arrives; stream must outlive the
// session.
int OpenHostStreamAndAnalyze(LibrarySession& session, LiveInputStream& stream, bool& complete,
                             const std::string& name = "-");

// One error line on standard error.
void ReportError(const std::string& message);
void ReportWarning(const std::string& message);

}  // namespace velmora::cli

#endif
